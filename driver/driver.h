// The command-line program: banner, arguments, and the two roads, compressing
// an image into a .plx file and restoring it.
#pragma once

#include <string>
#include <vector>

#include "fileio/host.h"

namespace plux {

// `args` as the program received them, its own name first. Everything the run
// touches goes through `host`. Returns the exit status: 0 on success, after
// an unknown command and after --help or --version; -1 for a failure the
// driver finds itself; the negated magnitude of the error code for a failure
// of another layer. A failed run leaves no temporary file behind and no file
// changed. Results go to standard output, errors to standard error.
int runPlux(const std::vector<std::string>& args, Host& host);

}  // namespace plux
