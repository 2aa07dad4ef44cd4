/*
 * Derives output and input names from the command line's paths by text alone, without looking at
 * the file system. Both directions build a default name from the source's file name without its
 * extension, then put it in the current directory or in a destination folder.
 */
#include "driver/paths.h"

#include <algorithm>

namespace plux {

void normaliseSeparators(std::string& path) {
    std::replace(path.begin(), path.end(), '\\', '/');
}

std::string fileNamePart(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(slash + 1);
    // A colon elsewhere is part of the name ("scan 12:30.tga").
    const bool driveLetter = path.size() >= 2 && path[1] == ':' &&
                             ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    return driveLetter ? path.substr(2) : path;
}

namespace {

// The name cut at its last full stop, when it has one.
std::string withoutExtension(const std::string& name) {
    // Only the last full stop counts: "scan.v2.tga" becomes "scan.v2".
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

bool namesFolder(const std::string& path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::string compressedOutputPath(const std::string& source,
                                 const std::optional<std::string>& destination) {
    const std::string defaultName = withoutExtension(fileNamePart(source)) + ".plx";
    if (!destination) return defaultName;
    std::string path = *destination;
    normaliseSeparators(path);
    return namesFolder(path) ? path + defaultName : path;
}

std::string compressedInputPath(const std::string& source) {
    // The search for a full stop starts after the last separator, so a dot in a folder name does
    // not count: "my.dir/pic" becomes "my.dir/pic.plx".
    const std::size_t lastSeparator = source.find_last_of("/\\");
    const std::size_t componentStart = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
    const bool hasFullStop = source.find('.', componentStart) != std::string::npos;
    return hasFullStop ? source : source + ".plx";
}

RestoredName restoredImageName(const std::string& source,
                               const std::optional<std::string>& destination) {
    const std::string defaultName = withoutExtension(fileNamePart(source));
    if (!destination) return {defaultName, true};
    std::string path = *destination;
    normaliseSeparators(path);
    if (namesFolder(path)) return {path + defaultName, true};
    const std::size_t lastSlash = path.rfind('/');
    const std::size_t componentStart = lastSlash == std::string::npos ? 0 : lastSlash + 1;
    const bool hasFullStop = path.find('.', componentStart) != std::string::npos;
    // A full stop in the last component means the user chose the extension: "out/pic.tga" is kept,
    // while "out.d/pic" still gets one.
    return {path, !hasFullStop};
}

std::string directoryPart(const std::string& path) {
    const std::size_t lastSlash = path.rfind('/');
    if (lastSlash == std::string::npos) return std::string();
    // Cutting at a slash in first place would leave "", which stands for a bare name, so the root
    // is returned explicitly.
    return lastSlash == 0 ? std::string("/") : path.substr(0, lastSlash);
}

}  // namespace plux
