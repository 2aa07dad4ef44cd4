// The version-4 road: the source's pixels decoded (from raw rows, padded
// rows or run-length packets), coded by the image codec, and everything
// else kept, so the source is rebuilt byte for byte.
//
// The source is read twice: a first pass checks the pixel data, learns how
// its packets lie and where its padding is, and takes the digest; the
// description then goes first, and a second pass feeds the codec.
#include <algorithm>

#include "coding/arith.h"
#include "driver/compress_roads.h"
#include "driver/image_stream.h"
#include "driver/pixel_codecs.h"
#include "driver/pixel_rows.h"
#include "driver/progress_line.h"
#include "driver/result_line.h"
#include "driver/run_length.h"
#include "driver/stream_extensions.h"
#include "driver/version4_header.h"

namespace plux {

namespace {

// Pass one over the pixel data: its length, packets and padding. Returns the
// refusal to print, or empty.
std::string scanPixelData(Host& host, SourceReader& source, SourceLayout& layout, const std::string& sourcePath) {
    std::string refusal;
    switch (layout.encoding) {
        case PixelEncoding::Raw:
            if (layout.rowPadding == 0) {
                source.skip(layout.dataLength);
                break;
            }
            for (int y = 0; y < layout.height; ++y) {
                source.skip(layout.rowBytes());
                unsigned char pad[4] = {};
                source.readExactly(pad, static_cast<std::size_t>(layout.rowPadding));
                layout.paddingBytes.insert(layout.paddingBytes.end(), pad, pad + layout.rowPadding);
            }
            break;
        case PixelEncoding::TargaPackets:
            refusal = scanTargaPixels(source, layout, sourcePath);
            break;
        case PixelEncoding::SunRuns:
            refusal = scanSunPixels(host, source, layout, sourcePath);
            break;
        case PixelEncoding::PngImageData:  // PNG sources take their own road
            break;
    }
    if (std::all_of(layout.paddingBytes.begin(), layout.paddingBytes.end(),
                    [](unsigned char b) { return b == 0; }))
        layout.paddingBytes.clear();
    return refusal;
}

}  // namespace

int compressVersion4(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target,
                     SourceLayout layout) {
    const std::string& sourcePath = run.source;
    const std::uint64_t inputSize = target.inputSize;

    FileDigest digest;
    std::vector<unsigned char> prefix(static_cast<std::size_t>(layout.prefixLength));
    {
        SourceReader source(openSource(host, sourcePath), sourcePath);
        source.setDigest(&digest);
        source.readExactly(prefix.data(), prefix.size());
        if (const std::string refusal = scanPixelData(host, source, layout, sourcePath); !refusal.empty()) {
            host.printError(refusal);
            return -1;
        }
        layout.suffixLength = inputSize - layout.prefixLength - layout.dataLength;
        source.skip(layout.suffixLength);
    }
    const FileCheck fileCheck{digest.length(), digest.digest()};

    SourceReader source(openSource(host, sourcePath), sourcePath);
    source.skip(layout.prefixLength);
    PixelRows rows(source, layout);
    return compressCodedPixels(run, host, files, target, CodedSource{layout, prefix, fileCheck},
                               [&rows] { return rows.next(); }, source);
}

int compressCodedPixels(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target,
                        const CodedSource& coded, const std::function<const unsigned char*()>& nextRow,
                        SourceReader& tail) {
    if (run.modeZ) return compressZPixels(run, host, target, coded, nextRow, files, tail);
    const std::string& sourcePath = run.source;
    const SourceLayout& layout = coded.layout;
    VolumeFile& file = openCompressed(host, files, target);
    const std::vector<unsigned char> description = describeCoded(layout, coded.prefix);
    checkResult(writeVersion4Header(file, description));
    host.print(dimensionsLine(layout.width, layout.height));

    ArithCoder coder;
    checkResult(coder.initEncoder(&file));
    coder.encodeEvenBit(run.analyse);

    ConsoleProgress console(host);
    PixelCodecs codecs(layout, run.analyse);
    checkResult(codecs.start(&coder, 1, run.progress ? run.progress : &console, sourcePath));
    showProgress(host, "Compressing", sourcePath, 0, 1);
    for (int y = 0; y < layout.height && layout.width > 0; ++y) codecs.putRow(nextRow());
    checkResult(codecs.finish());
    showProgress(host, "Compressed ", sourcePath, 1, 1);

    checkResult(coder.finish());
    for (int i = 0; i < 32; ++i) file.putBit(0);
    checkResult(file.status);

    const std::uint64_t codedSize = static_cast<std::uint64_t>(file.byteCount) +
                                    tailExtensionSize(layout.suffixLength) + kCheckExtensionSize;
    if (run.storeWhenSmaller && 8 + description.size() + codedSize > storedFileSize(target.inputSize))
        return compressStored(run, host, files, target);
    writeTailExtension(file, tail, layout.suffixLength);
    writeCheckExtension(file, coded.check);
    return closeCompressed(host, file, target.inputSize, codedSize);
}

}  // namespace plux
