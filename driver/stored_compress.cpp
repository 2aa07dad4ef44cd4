// A source kept as it is: for kinds the codec does not code, and for any
// source whose coded file would be larger than the source.
#include "driver/compress_roads.h"
#include "driver/image_stream.h"
#include "driver/stream_extensions.h"
#include "driver/version4_header.h"

namespace plux {

std::uint64_t storedFileSize(std::uint64_t inputSize) {
    return 4 + 4 + describeStored(SourceFamily::Targa, 0).size() + inputSize + kCheckExtensionSize;
}

int compressStored(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target) {
    // A coded attempt gives way: its temporary file and parts go.
    if (files.compressed) files.compressed->abandon();
    VolumeFile& file = openCompressed(host, files, target);
    const std::vector<unsigned char> description = describeStored(target.family, target.inputSize);
    checkResult(writeVersion4Header(file, description));

    FileDigest digest;
    SourceReader source(openSource(host, run.source), run.source);
    source.setDigest(&digest);
    for (std::uint64_t left = target.inputSize; left > 0;) {
        std::size_t length = 0;
        const unsigned char* bytes = source.nextRun(left, length);
        checkResult(file.writeBlock(bytes, static_cast<int>(length)));
        left -= length;
    }
    writeCheckExtension(file, FileCheck{digest.length(), digest.digest()});
    return closeCompressed(host, file, target.inputSize, target.inputSize + kCheckExtensionSize);
}

}  // namespace plux
