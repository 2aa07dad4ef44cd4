// The version-4 roads back: the source's prefix, its pixels decoded and
// written in the source's own encoding, the tail; or a stored source copied.
#include <algorithm>
#include <vector>

#include "coding/arith.h"
#include "driver/decompress_roads.h"
#include "driver/pixel_codecs.h"
#include "driver/pixel_rows.h"
#include "driver/progress_line.h"
#include "driver/result_line.h"
#include "driver/version4_header.h"

namespace plux {

namespace {

constexpr const char* kPacketsDoNotFit = "This file is damaged: its run-length packets do not fit the image.\n";

}  // namespace

int decompressVersion4(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header) {
    const SourceLayout& layout = header.layout;
    ImageWriter& image = restored.create(layout.family);
    image.write(header.prefix.data(), header.prefix.size());
    host.print(dimensionsLine(layout.width, layout.height));

    ArithCoder coder;
    checkResult(coder.initDecoder(&file));
    const int analyse = coder.decodeEvenBit();

    const std::string& outputPath = restored.path();
    PixelCodecs codecs(layout, analyse);
    checkResult(codecs.start(&coder, 0, &restored.progress(), outputPath));
    showProgress(host, "Decompressing", outputPath, 0, 1);
    {
        PixelRowWriter rows(image, layout);
        std::vector<unsigned char> row(static_cast<std::size_t>(layout.rowBytes()));
        bool fits = true;
        for (int y = 0; y < layout.height && layout.width > 0 && fits; ++y) {
            codecs.getRow(row.data());
            fits = rows.write(row.data());
        }
        if (!fits || !rows.finish()) {
            host.printError(kPacketsDoNotFit);
            return -1;
        }
    }
    checkResult(codecs.finish());
    checkResult(file.status);
    showProgress(host, "Decompressed ", outputPath, 1, 1);
    checkResult(coder.finish());
    return restored.finish(file, ExtensionRules{true, true, layout.suffixLength});
}

int decompressStored(RestoredImage& restored, VolumeFile& file, const Version4Header& header) {
    ImageWriter& image = restored.create(header.layout.family);
    std::vector<unsigned char> chunk(kImageBufferSize);
    for (std::uint64_t left = header.storedLength; left > 0;) {
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        checkResult(file.readBlock(chunk.data(), static_cast<int>(run)));
        image.write(chunk.data(), run);
        left -= run;
    }
    return restored.finish(file, ExtensionRules{false, true, 0});
}

}  // namespace plux
