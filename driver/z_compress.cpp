// Mode z's road: the source's rows split into the coded images' strips,
// each strip coded on the strip pool as soon as its rows are in, then the
// description, the strips and the extensions written. All coding is done
// before the file is opened, so a source that coding would not shrink is
// stored without a coded file ever being begun.
#include "driver/compress_roads.h"
#include "driver/image_stream.h"
#include "driver/progress_line.h"
#include "driver/result_line.h"
#include "driver/version4_header.h"
#include "driver/z_images.h"
#include "image/z_strip_codec.h"

namespace plux {

int compressZPixels(const RunArguments& run, Host& host, const CompressTarget& target, const CodedSource& coded,
                    const std::function<const unsigned char*()>& nextRow, RunFiles& files, SourceReader& tail) {
    const std::string& sourcePath = run.source;
    const SourceLayout& layout = coded.layout;
    const std::vector<unsigned char> description = describeZ(layout, coded.prefix, kZProfile);
    host.print(dimensionsLine(layout.width, layout.height));

    ConsoleProgress console(host);
    ProgressReporter& progress = run.progress ? *run.progress : console;
    showProgress(host, "Compressing", sourcePath, 0, 1);
    std::vector<ZCodedImage> images;
    if (layout.width > 0 && layout.height > 0) {
        ZImages pixels(layout, std::vector<ZStripLayout>(static_cast<std::size_t>(fieldImageCount(layout.fields)),
                                                         chooseZStrips(layout.width, layout.height)));
        pixels.startEncoding(run.threads, run.effort);
        for (int y = 0; y < layout.height; ++y) pixels.putRow(nextRow());
        images = pixels.finishEncoding([&](int done, int total) {
            // The finished line is the road's own, as in the other modes.
            if (done < total) progress.showProgress("Compressing", sourcePath, done, total);
        });
    }
    showProgress(host, "Compressed ", sourcePath, 1, 1);

    std::uint64_t streamSize = 0;
    for (const ZCodedImage& image : images) streamSize += zCodedImageSize(image);
    const std::uint64_t codedSize = streamSize + tailExtensionSize(layout.suffixLength) + kCheckExtensionSize;
    if (run.storeWhenSmaller && 8 + description.size() + codedSize > storedFileSize(target.inputSize))
        return compressStored(run, host, files, target);

    VolumeFile& file = openCompressed(host, files, target);
    checkResult(writeVersion4Header(file, description));
    for (const ZCodedImage& image : images) writeZCodedImage(file, image);
    writeTailExtension(file, tail, layout.suffixLength);
    writeCheckExtension(file, coded.check);
    return closeCompressed(host, file, target.inputSize, codedSize);
}

}  // namespace plux
