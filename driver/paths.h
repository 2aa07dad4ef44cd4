// Path rules of the command line: how the compressed file and the restored
// image are named from the arguments.
#pragma once

#include <optional>
#include <string>

namespace plux {

// Backslashes become forward slashes, in place, so names written either way
// are opened, derived and shown alike.
void normaliseSeparators(std::string& path);

// The text after the last forward slash; without one, the path less a drive
// prefix (a single letter and a colon at its start, as in "d:pic.tga");
// any other colon belongs to the name.
std::string fileNamePart(const std::string& path);

// Whether a path ends in a separator, and so names a folder rather than a file.
bool namesFolder(const std::string& path);

// Compression: without a destination, the source's file-name part cut at its
// last full stop plus ".plx", in the current directory; with one, the
// destination itself (separators normalised, no extension added), or, when
// it ends in a slash, that name inside the folder it names.
std::string compressedOutputPath(const std::string& source,
                                 const std::optional<std::string>& destination);

// Decompression: the source with ".plx" appended when its last component
// (after the last slash or backslash) holds no full stop.
std::string compressedInputPath(const std::string& source);

// Decompression: the restored image's name before its extension is known.
// A destination that ends in a slash is a folder: the name made without a
// destination goes inside it.
struct RestoredName {
    std::string path;
    bool addExtension;  // the source kind's extension (".tga", ".png", ...) is still to be appended
};
RestoredName restoredImageName(const std::string& source,
                               const std::optional<std::string>& destination);

// The directory that holds `path` ("" for a bare name, "/" for the root):
// where a temporary file beside it is made.
std::string directoryPart(const std::string& path);

}  // namespace plux
