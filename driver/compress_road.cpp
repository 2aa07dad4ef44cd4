// Compression: a Sun raster or Targa image becomes a .plx file.
#include "coding/arith.h"
#include "driver/container.h"
#include "driver/image_stream.h"
#include "driver/paths.h"
#include "driver/progress_line.h"
#include "driver/result_line.h"
#include "driver/roads.h"
#include "driver/tail_extension.h"
#include "image/image_comp.h"

namespace plux {

namespace {

void codePixels(ImageComp& codec, SourceReader& source, std::uint64_t pixelBytes) {
    for (std::uint64_t left = pixelBytes; left > 0;) {
        std::size_t run = 0;
        const unsigned char* bytes = source.nextRun(left, run);
        codec.putComponents(bytes, run);
        left -= run;
    }
}

}  // namespace

int compressImage(const RunArguments& run, Host& host, RunFiles& files) {
    const std::string& sourcePath = run.source;
    std::unique_ptr<HostFile> sourceFile = host.openRead(sourcePath);
    if (!sourceFile) {
        host.print("ERROR: Unable to open input file " + sourcePath + ".\n");
        return -1;
    }
    const std::string outputPath = compressedOutputPath(sourcePath, run.destination);
    SourceReader source(std::move(sourceFile), sourcePath);
    const std::uint64_t inputSize = source.length();

    // The source is checked whole before anything is written.
    unsigned char head[kLongestImageHeader];
    const std::size_t headBytes = readSourceHeader(source, head);
    const HeaderCheck check = checkSourceImage(head, headBytes, inputSize, sourcePath);
    if (!check.accepted()) {
        host.print(check.refusal);
        return -1;
    }
    const ImageLayout& layout = check.layout;

    files.compressed = std::make_unique<VolumeFile>(host);
    VolumeFile& file = *files.compressed;
    checkResult(file.openWrite(outputPath));
    checkResult(writeContainerHeader(file, head, layout));
    host.print(dimensionsLine(layout.width, layout.height));

    ArithCoder coder;
    checkResult(coder.initEncoder(&file));
    coder.encodeEvenBit(run.analyse);

    // An image without pixels codes nothing: the codec, which needs a row of
    // at least one pixel, is not made.
    ConsoleProgress progress(host);
    std::unique_ptr<ImageComp> codec;
    if (layout.pixelBytes() > 0) {
        codec = std::make_unique<ImageComp>(layout.width, layout.height, layout.bits(), run.analyse);
        codec->setDisplayName(sourcePath);
        codec->setProgressReporter(&progress);
        checkResult(codec->start(&coder, 1));
    }
    showProgress(host, "Compressing", sourcePath, 0, 1);
    if (codec) {
        codePixels(*codec, source, layout.pixelBytes());
        checkResult(codec->finish());
    }
    showProgress(host, "Compressed ", sourcePath, 1, 1);

    checkResult(coder.finish());
    for (int i = 0; i < 32; ++i) file.putBit(0);
    checkResult(file.status);

    const std::uint64_t tailLength =
        inputSize - static_cast<std::uint64_t>(layout.headerLength) - layout.pixelBytes();
    writeTailExtension(file, source, tailLength);

    // The part being written now takes the final name itself when closed.
    file.volume = 0;
    file.lastVolume = 0;
    checkResult(file.flush());
    host.print(resultLine(inputSize, static_cast<std::uint64_t>(file.byteCount) +
                                         tailExtensionSize(tailLength)));
    checkResult(file.close());
    return 0;
}

}  // namespace plux
