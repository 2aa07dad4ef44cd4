// Decompression: a .plx file becomes the image it was made from, written to a
// temporary file beside the final name and renamed only when complete and
// checked.
#include <algorithm>

#include "coding/arith.h"
#include "driver/container.h"
#include "driver/decompress_roads.h"
#include "driver/image_stream.h"
#include "driver/path_checks.h"
#include "driver/paths.h"
#include "driver/progress_line.h"
#include "driver/result_line.h"
#include "driver/roads.h"
#include "driver/stream_extensions.h"
#include "driver/version4_header.h"
#include "fileio/interrupt_cleanup.h"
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
        host.printError(check.refusal);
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
    if (const std::string refusal = missingFolderRefusal(host, name.path); !refusal.empty()) {
        host.printError(refusal);
        throw RefusedRun{};
    }
    std::unique_ptr<HostFile> output;
    {
        interrupts::SignalsHeld hold;  // never a temporary file that an interrupt would leave
        output = host.createTemporary(directoryPart(name.path), "~Temp", temporaryPath);
        if (output) interrupts::trackFile(temporaryPath);
    }
    if (!output) {
        host.printError(withReason("ERROR: Unable to create output file " + name.path + ".", host));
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
        host.printError(extensions.refusal);
        return -1;
    }
    // The last part, under the plain name, holds the file's own dates.
    const std::optional<Host::FileAttributes> attributes = host.attributes(file.physicalName);
    checkResult(file.close());
    image->close();
    if (extensions.check && !(*extensions.check == FileCheck{digest.length(), digest.digest()})) {
        host.printError(kRestoredFileDiffers);
        return -1;
    }
    if (attributes) host.setAttributes(temporaryPath, *attributes);
    {
        interrupts::SignalsHeld hold;  // the rename and the registry change happen together
        if (!host.rename(temporaryPath, name.path)) {
            setErrorReason(host.failureReason());
            setErrorArg(0, temporaryPath);
            setErrorArg(1, name.path);
            fatalError(kRenameFailed);
        }
        interrupts::forgetFile(temporaryPath);
    }
    files.restoredTemporary.clear();
    host.syncDirectoryOf(name.path);
    return 0;
}

int decompressImage(const RunArguments& run, Host& host, RunFiles& files) {
    const std::string inputPath = compressedInputPath(run.source);
    if (const std::string refusal = inputKindRefusal(host, inputPath); !refusal.empty()) {
        host.printError(refusal);
        return -1;
    }
    files.compressed = std::make_unique<VolumeFile>(host);
    VolumeFile& file = *files.compressed;
    // A whole file under the name (it begins with the container's magic,
    // of any version) is read alone, whatever parts lie beside it.
    const std::string_view magic(reinterpret_cast<const char*>(kContainerMagic), 3);
    checkResult(file.openRead(inputPath, magic));
    std::string refusal;
    const int version = readContainerVersion(file, refusal);
    if (version == 0) {
        host.printError(refusal);
        return -1;
    }
    RestoredImage restored(host, files, restoredImageName(run.source, destinationInFolder(host, run.destination)), run.progress);
    try {
        if (version == 3) return decompressVersion3(restored, host, file);
        Version4Header header;
        if (const std::string damaged = readVersion4Header(file, header); !damaged.empty()) {
            host.printError(damaged);
            return -1;
        }
        if (header.method == StorageMethod::Stored) return decompressStored(restored, file, header);
        if (header.layout.encoding == PixelEncoding::PngImageData)
            return decompressPng(restored, host, file, header, run.threads);
        return decompressVersion4(restored, host, file, header, run.threads);
    } catch (const RefusedRun&) {
        return -1;
    }
}

}  // namespace plux
