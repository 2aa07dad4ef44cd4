// The console progress line: a bar drawn in place on the terminal while an
// image is coded, replaced by a finished line on standard output.
#pragma once

#include <string>

#include "fileio/host.h"
#include "image/progress_reporter.h"

namespace plux {

// The bar's text from column 66: ">", ten cells of half-block steps, "<".
std::string progressBar(int done, int total);
// The finished line, padded with spaces to 78 characters, with its newline.
std::string finishedLine(const char* label, const std::string& name);

// done != total: the bar form on the console; done == total: the finished
// form on standard output. Both start at column 1 of the current row.
void showProgress(Host& host, const char* label, const std::string& name, int done, int total);

// Lets the codec report its progress through the driver's progress line.
class ConsoleProgress final : public ProgressReporter {
public:
    explicit ConsoleProgress(Host& host) : host(host) {}
    void showProgress(const char* label, const std::string& name, int done, int total) override {
        plux::showProgress(host, label, name, done, total);
    }

private:
    Host& host;
};

}  // namespace plux
