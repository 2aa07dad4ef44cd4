// The console progress line: a bar drawn in place on the terminal while an
// image is coded, erased and replaced by a finished line on standard output.
#pragma once

#include <cstdint>
#include <string>

#include "fileio/host.h"
#include "image/progress_reporter.h"

namespace plux {

// The bar's text: ">", ten cells of half-block steps, "<".
std::string progressBar(int done, int total);
// The finished line, padded with spaces to 78 characters, with its newline:
// what a redirected output holds.
std::string finishedLine(const char* label, const std::string& name);

// `name` in at most `columns` characters (UTF-8 sequences count as one):
// a longer name keeps its end, the file's own name, after "...".
std::string nameThatFits(const std::string& name, int columns);

// Where the bar's ">" stands on a console `width` columns wide: column 66 as
// on an 80-column console, further left on a narrower one so that "<" stays
// before the last column (which would wrap the line); 0 when even the bar
// alone does not fit.
int barColumn(int width);
// The text before the bar: "label - name " with the name fitted to end
// before `barColumn(width)`; the label alone, cut, when no name fits.
std::string barLead(const char* label, const std::string& name, int width);
// The finished line on a console `width` wide, where it replaces the bar:
// "label - name" fitted to the width, with its newline, not padded.
std::string consoleFinishedLine(const char* label, const std::string& name, int width);

// One call, no memory of the calls before: done != total draws the bar form
// on the console; done == total erases the console's row and prints the
// finished form on standard output (fitted to the width when standard
// output is the console, today's padded line otherwise). Both start at
// column 1 of the current row.
void showProgress(Host& host, const char* label, const std::string& name, int done, int total);

// The progress line of a run, for the driver and the codec alike. It redraws
// only when the bar's text changes, and at most every kRedrawMilliseconds (a
// large image reports thousands of steps), and erases the bar when the work
// is done.
class ConsoleProgress final : public ProgressReporter {
public:
    static constexpr std::uint64_t kRedrawMilliseconds = 100;

    explicit ConsoleProgress(Host& host) : host(host) {}
    void showProgress(const char* label, const std::string& name, int done, int total) override;

private:
    Host& host;
    bool drawn = false;  // a bar is on the console now
    std::string lastBar;
    std::uint64_t lastDrawAt = 0;
};

}  // namespace plux
