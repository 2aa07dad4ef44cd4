// The version-4 roads back: the source's prefix, its pixels decoded and
// written in the source's own encoding, the tail; or a stored source copied.
#include <algorithm>
#include <vector>

#include "driver/byte_buffer.h"
#include "driver/decompress_roads.h"
#include "driver/pixel_decoding.h"
#include "driver/pixel_rows.h"
#include "driver/version4_header.h"

namespace plux {

namespace {

constexpr const char* kPacketsDoNotFit = "This file is damaged: its run-length packets do not fit the image.\n";

}  // namespace

// Rebuilds a coded source in three steps: decoded rows go through the row writer, the decoder is
// closed, then `restored.finish` gets rules that depend on the suffix length. Returns -1 once the
// refusal is printed, otherwise whatever `restored.finish` returns.
int decompressVersion4(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header,
                       int threads) {
    const SourceLayout& layout = header.layout;
    PixelDecoding decoding(restored, host, file, header, threads);
    {
        PixelRowWriter rows(decoding.image(), layout);
        bool fits = true;
        // The assignment inside the lambda both answers `decodeRows` and keeps the verdict for the
        // test after it.
        decoding.decodeRows([&](const unsigned char* row) { return fits = rows.write(row); });
        // `finish` is asked only when no row was refused, so one message covers both failures.
        if (!fits || !rows.finish()) {
            host.printError(kPacketsDoNotFit);
            return -1;
        }
    }
    decoding.finish();
    return restored.finish(file, decoding.extensionRules(layout.suffixLength));
}

int decompressStored(RestoredImage& restored, VolumeFile& file, const Version4Header& header) {
    ImageWriter& image = restored.create(header.layout.family);
    ByteBuffer chunk(kImageBufferSize);
    // A stored length of 0 skips the loop and leaves only the finishing step.
    for (std::uint64_t left = header.storedLength; left > 0;) {
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        checkResult(file.readBlock(chunk.data(), static_cast<int>(run)));
        image.write(chunk.data(), run);
        left -= run;
    }
    return restored.finish(file, ExtensionRules{false, true, 0});
}

}  // namespace plux
