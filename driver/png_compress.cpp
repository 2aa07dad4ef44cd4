// The PNG road: the file read whole, its chunk list checked, its pixels
// decoded by libpng and coded; the bytes before and after the image data
// chunks kept as they stand. The check covers those bytes and the decoded
// pixels, not the image data chunks, which the restored file has as libpng
// writes them.
#include "driver/compress_roads.h"
#include "driver/image_stream.h"
#include "driver/png_chunks.h"
#include "driver/png_pixels.h"

namespace plux {

int compressPng(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target) {
    const std::string& sourcePath = run.source;
    std::vector<unsigned char> png(static_cast<std::size_t>(target.inputSize));
    {
        SourceReader source(openSource(host, sourcePath), sourcePath);
        source.readExactly(png.data(), png.size());
    }
    PngChunks chunks;
    if (const std::string refusal = readPngChunks(png.data(), png.size(), sourcePath, chunks); !refusal.empty()) {
        host.printError(refusal);
        return -1;
    }
    std::vector<unsigned char> pixels;
    if (const std::string refusal = decodePngPixels(png.data(), chunks, sourcePath, pixels); !refusal.empty()) {
        host.printError(refusal);
        return -1;
    }

    CodedSource coded;
    SourceLayout& layout = coded.layout;
    layout.family = SourceFamily::Png;
    layout.encoding = PixelEncoding::PngImageData;
    pngPixelFields(chunks.header, layout.fields);
    layout.width = static_cast<int>(chunks.header.width);
    layout.height = static_cast<int>(chunks.header.height);
    layout.prefixLength = chunks.imageDataStart;
    layout.dataLength = chunks.imageDataEnd - chunks.imageDataStart;
    layout.suffixLength = png.size() - chunks.imageDataEnd;
    coded.prefix.assign(png.begin(), png.begin() + static_cast<long>(layout.prefixLength));

    FileDigest digest;
    digest.update(coded.prefix.data(), coded.prefix.size());
    digest.update(pixels.data(), pixels.size());
    digest.update(png.data() + chunks.imageDataEnd, static_cast<std::size_t>(layout.suffixLength));
    coded.check = FileCheck{digest.length(), digest.digest()};
    png = std::vector<unsigned char>();  // what the tail needs is read again

    const std::size_t rowBytes = static_cast<std::size_t>(layout.rowBytes());
    std::size_t row = 0;
    SourceReader tail(openSource(host, sourcePath), sourcePath);
    tail.skip(chunks.imageDataEnd);
    return compressCodedPixels(run, host, files, target, coded,
                               [&] { return pixels.data() + rowBytes * row++; }, tail);
}

}  // namespace plux
