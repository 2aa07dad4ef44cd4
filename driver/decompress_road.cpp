// Decompression: a .plx file becomes the image it was made from, written to a
// temporary file beside the final name and renamed only when complete.
#include <algorithm>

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

constexpr int kRenameFailed = -3;

void decodePixels(ImageComp& codec, ImageWriter& image, std::uint64_t pixelBytes) {
    for (std::uint64_t left = pixelBytes; left > 0;) {
        std::size_t room = 0;
        unsigned char* space = image.space(room);
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(left, room));
        codec.getComponents(space, run);
        image.commit(run);
        left -= run;
    }
}

}  // namespace

int decompressImage(const RunArguments& run, Host& host, RunFiles& files) {
    files.compressed = std::make_unique<VolumeFile>(host);
    VolumeFile& file = *files.compressed;
    checkResult(file.openRead(compressedInputPath(run.source)));
    if (const std::string refusal = checkContainerStart(file); !refusal.empty()) {
        host.print(refusal);
        return -1;
    }

    // The stored header alone chooses the extension.
    RestoredName restored = restoredImageName(run.source, run.destination);
    unsigned char head[kLongestImageHeader];
    checkResult(file.readBlock(head, 4));
    if (restored.addExtension) restored.path += isSunRaster(head) ? ".ras" : ".tga";
    const std::string& outputPath = restored.path;

    std::string temporaryPath;
    std::unique_ptr<HostFile> output =
        host.createTemporary(directoryPart(outputPath), "~Temp", temporaryPath);
    if (!output) {
        host.print("ERROR: Unable to open input file " + outputPath + ".\n");
        return -1;
    }
    files.restoredTemporary = temporaryPath;
    ImageWriter image(std::move(output), outputPath);

    const HeaderCheck check = readStoredHeader(file, head);
    if (!check.accepted()) {
        host.print(check.refusal);
        return -1;
    }
    const ImageLayout& layout = check.layout;
    image.write(head, static_cast<std::size_t>(layout.headerLength));
    host.print(dimensionsLine(layout.width, layout.height));

    ArithCoder coder;
    checkResult(coder.initDecoder(&file));
    const int analyse = coder.decodeEvenBit();

    ConsoleProgress progress(host);
    std::unique_ptr<ImageComp> codec;
    if (layout.pixelBytes() > 0) {
        codec = std::make_unique<ImageComp>(layout.width, layout.height, layout.bits(), analyse);
        codec->setDisplayName(outputPath);
        codec->setProgressReporter(&progress);
        checkResult(codec->start(&coder, 0));
    }
    showProgress(host, "Decompressing", outputPath, 0, 1);
    if (codec) {
        decodePixels(*codec, image, layout.pixelBytes());
        checkResult(codec->finish());
        // The decoder does not look at the file while it decodes: a file cut
        // short shows only here, as the failed read of its last word.
        checkResult(file.status);
    }
    showProgress(host, "Decompressed ", outputPath, 1, 1);
    checkResult(coder.finish());

    if (const std::string refusal = readTailExtension(file, image); !refusal.empty()) {
        host.print(refusal);
        return -1;
    }
    checkResult(file.close());
    image.close();
    if (!host.rename(temporaryPath, outputPath)) {
        setErrorArg(0, temporaryPath);
        setErrorArg(1, outputPath);
        fatalError(kRenameFailed);
    }
    files.restoredTemporary.clear();
    return 0;
}

}  // namespace plux
