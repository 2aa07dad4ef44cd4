// Checks of the paths a run is given, made before anything is written, so
// the refusal can say what is really wrong: a folder that does not exist, a
// directory or a pipe given as an image.
#pragma once

#include <string>

#include "fileio/host.h"

namespace plux {

// `message` (without its newline), followed by the system's reason for the
// call that just failed when it gives one, and a newline.
std::string withReason(const std::string& message, Host& host);

// "" for a regular file (or nothing at all, which opening then reports);
// otherwise the refusal of `path` as an input, with its newline.
std::string inputKindRefusal(Host& host, const std::string& path);

// "" when the folder that is to hold `outputPath` exists; otherwise the
// refusal, with its newline. (A directory under the output's own name is
// found by the final rename, error 003, after the whole file is written.)
std::string missingFolderRefusal(Host& host, const std::string& outputPath);

}  // namespace plux
