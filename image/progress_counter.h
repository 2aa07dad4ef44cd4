// How far the codec is through an image: a row of a plane at a time (every
// plane's first row is quick and reported with the next), told to the
// driver's ProgressReporter under the image's display name.
#pragma once

#include <string>

#include "image/progress_reporter.h"

namespace plux {

class ProgressCounter {
public:
    void setName(const std::string& name) { name_ = name; }
    // Null: no progress is reported.
    void setReporter(ProgressReporter* reporter) { reporter_ = reporter; }

    // From the image's first row; `total` rows of planes in all.
    void restart(int total) {
        done_ = 0;
        total_ = total;
    }
    void advance() { ++done_; }
    int done() const { return done_; }
    void report(const char* label) const {
        if (reporter_) reporter_->showProgress(label, name_, done_, total_);
    }

private:
    std::string name_;
    ProgressReporter* reporter_ = nullptr;
    int done_ = 0;
    int total_ = 0;
};

}  // namespace plux
