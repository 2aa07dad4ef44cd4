// How the codec reports its progress: the driver draws the progress line,
// the codec only says how far it is.
#pragma once

#include <string>

namespace plux {

class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void showProgress(const char* label, const std::string& name, int done, int total) = 0;
};

}  // namespace plux
