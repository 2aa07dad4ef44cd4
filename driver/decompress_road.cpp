// Decompression: a .plx file becomes the image it was made from, written to a
// temporary file beside the final name and renamed only when complete and
// checked.
#include <algorithm>

#include "coding/arith.h"
#include "driver/container.h"
#include "driver/decompress_roads.h"
#include "driver/image_stream.h"
#include "driver/paths.h"
#include "driver/progress_line.h"
#include "driver/result_line.h"
#include "driver/roads.h"
#include "driver/stream_extensions.h"
#include "driver/version4_header.h"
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

// The version-3 road: the stored header, the decoded pixels, the tail.
int decompressVersion3(RestoredImage& restored, Host& host, VolumeFile& file) {
    unsigned char head[kLongestImageHeader];
    checkResult(file.readBlock(head, 4));
    ImageWriter& image = restored.create(isSunRaster(head) ? SourceFamily::SunRaster : SourceFamily::Targa);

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

    const std::string& outputPath = restored.path();
    std::unique_ptr<ImageComp> codec;
    if (layout.pixelBytes() > 0) {
        codec = std::make_unique<ImageComp>(layout.width, layout.height, layout.bits(), analyse);
        codec->setDisplayName(outputPath);
        codec->setProgressReporter(&restored.progress());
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

    // Files written before the check existed carry none.
    return restored.finish(file, ExtensionRules{true, false, std::nullopt});
}

}  // namespace

ImageWriter& RestoredImage::create(SourceFamily family) {
    if (name.addExtension) name.path += familyExtension(family);
    std::unique_ptr<HostFile> output = host.createTemporary(directoryPart(name.path), "~Temp", temporaryPath);
    if (!output) {
        host.print("ERROR: Unable to open input file " + name.path + ".\n");
        throw RefusedRun{};
    }
    files.restoredTemporary = temporaryPath;
    image = std::make_unique<ImageWriter>(std::move(output), name.path);
    image->setDigest(&digest);
    return *image;
}

int RestoredImage::finish(VolumeFile& file, const ExtensionRules& rules) {
    const ExtensionsRead extensions = readStreamExtensions(file, *image, rules);
    if (!extensions.refusal.empty()) {
        host.print(extensions.refusal);
        return -1;
    }
    checkResult(file.close());
    image->close();
    if (extensions.check && !(*extensions.check == FileCheck{digest.length(), digest.digest()})) {
        host.print(kRestoredFileDiffers);
        return -1;
    }
    if (!host.rename(temporaryPath, name.path)) {
        setErrorArg(0, temporaryPath);
        setErrorArg(1, name.path);
        fatalError(kRenameFailed);
    }
    files.restoredTemporary.clear();
    return 0;
}

int decompressImage(const RunArguments& run, Host& host, RunFiles& files) {
    files.compressed = std::make_unique<VolumeFile>(host);
    VolumeFile& file = *files.compressed;
    checkResult(file.openRead(compressedInputPath(run.source)));
    std::string refusal;
    const int version = readContainerVersion(file, refusal);
    if (version == 0) {
        host.print(refusal);
        return -1;
    }
    RestoredImage restored(host, files, restoredImageName(run.source, run.destination), run.progress);
    try {
        if (version == 3) return decompressVersion3(restored, host, file);
        Version4Header header;
        if (const std::string damaged = readVersion4Header(file, header); !damaged.empty()) {
            host.print(damaged);
            return -1;
        }
        if (header.method == StorageMethod::Stored) return decompressStored(restored, file, header);
        if (header.layout.encoding == PixelEncoding::PngImageData)
            return decompressPng(restored, host, file, header);
        return decompressVersion4(restored, host, file, header);
    } catch (const RefusedRun&) {
        return -1;
    }
}

}  // namespace plux
