/*
 * Asks the host what kind of thing a path names and turns the answer into refusal text, empty when
 * the run may go on, or into an adjusted destination.
 */
#include "driver/path_checks.h"

#include "driver/paths.h"

namespace plux {

std::string withReason(const std::string& message, Host& host) {
    // Fetched before any other host call, which could replace the reason of the failed one.
    const std::string reason = host.failureReason();
    return message + (reason.empty() ? "" : " " + reason + ".") + "\n";
}

std::string inputKindRefusal(Host& host, const std::string& path) {
    switch (host.pathKind(path)) {
        case Host::PathKind::Directory:
            return "ERROR: Input file " + path + " is a directory, not an image file.\n";
        case Host::PathKind::Other:
            return "ERROR: Input file " + path +
                   " is not a regular file (a pipe or a device); plux reads image files only.\n";
        default:
            return "";
    }
}

std::string missingFolderRefusal(Host& host, const std::string& outputPath) {
    const std::string folder = directoryPart(outputPath);
    // A bare name has no folder part and goes to the current directory, so there is nothing to
    // look up.
    if (folder.empty()) return "";
    switch (host.pathKind(folder)) {
        case Host::PathKind::Missing:
            return "ERROR: The folder " + folder + " of the output file " + outputPath +
                   " does not exist.\n";
        case Host::PathKind::Directory:
            return "";
        default:
            return "ERROR: " + folder + ", the folder of the output file " + outputPath +
                   ", is not a folder.\n";
    }
}

std::optional<std::string> destinationInFolder(Host& host, const std::optional<std::string>& destination) {
    // A destination already ending in a separator is left alone, so no second slash is added.
    if (!destination || namesFolder(*destination)) return destination;
    if (host.pathKind(*destination) != Host::PathKind::Directory) return destination;
    return *destination + '/';
}

}  // namespace plux
