// The ways a source becomes a .plx file, and what they share.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/roads.h"
#include "driver/source_layout.h"
#include "driver/stream_extensions.h"

namespace plux {

class SourceReader;

constexpr int kSourceReadFailed = -6;

struct CompressTarget {
    std::string outputPath;
    std::uint64_t inputSize = 0;
    SourceFamily family = SourceFamily::Targa;  // names the restored file of a stored source
    // The source's permission bits and dates, which the .plx takes.
    std::optional<Host::FileAttributes> attributes;
};

// The source opened again for another pass; a source that can no longer be
// opened is a read failure.
std::unique_ptr<HostFile> openSource(Host& host, const std::string& sourcePath);

// Every pixel decoded and coded, the rest kept (version 4).
int compressVersion4(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target,
                     SourceLayout layout);
// A PNG: its chunks kept, its pixels decoded by libpng and coded (version 4).
int compressPng(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target);

// What a coded version-4 file says besides its pixels.
struct CodedSource {
    SourceLayout layout;
    std::vector<unsigned char> prefix;
    FileCheck check;
};

// Writes the coded file: description, the rows `nextRow` gives (height rows
// of layout.rowBytes() bytes), the tail read from `tail` (which then stands
// at it) and the check; or the stored file when that is smaller. Mode z
// takes its own road (compressZPixels).
int compressCodedPixels(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target,
                        const CodedSource& coded, const std::function<const unsigned char*()>& nextRow,
                        SourceReader& tail);

// Mode z: the same rows coded in independent strips on the strip pool.
int compressZPixels(const RunArguments& run, Host& host, const CompressTarget& target, const CodedSource& coded,
                    const std::function<const unsigned char*()>& nextRow, RunFiles& files, SourceReader& tail);

// The source kept as it is (version 4, stored). Drops whatever the run has
// written so far.
int compressStored(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target);

// The size of the stored file of a source of `inputSize` bytes.
std::uint64_t storedFileSize(std::uint64_t inputSize);

// The compressed file, opened for writing under a temporary name beside the
// destination; owned by `files`, so a failed run takes it back.
VolumeFile& openCompressed(Host& host, RunFiles& files, const CompressTarget& target);

// Marks the part being written as the last, flushes, prints the result line
// and gives the file its final name.
int closeCompressed(Host& host, VolumeFile& file, std::uint64_t inputSize, std::uint64_t codedSize);

}  // namespace plux
