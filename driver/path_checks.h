// Checks of the paths a run is given, made before anything is written, so
// the refusal can say what is really wrong: a folder that does not exist, a
// directory or a pipe given as an image.
#pragma once

#include <optional>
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
// refusal, with its newline. (A directory under the name made without a
// destination is found by the final rename, error 003.)
std::string missingFolderRefusal(Host& host, const std::string& outputPath);

// The destination argument, with a slash added when it names an existing
// folder, so the file goes inside that folder under the name it would get
// without a destination: a rename onto the folder could only fail, and only
// after the whole image was coded.
std::optional<std::string> destinationInFolder(Host& host, const std::optional<std::string>& destination);

}  // namespace plux
