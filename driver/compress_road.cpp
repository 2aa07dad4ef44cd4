// Compression: a Targa or Sun raster image becomes a .plx file. Sources the
// version-3 container codes at their own pixel alignment keep that
// container (but for mode z); every other accepted source takes version 4;
// any source whose coded file would be larger than the source itself is
// stored as it is.
#include <algorithm>
#include <optional>

#include "coding/arith.h"
#include "driver/compress_roads.h"
#include "driver/container.h"
#include "driver/file_kind.h"
#include "driver/image_stream.h"
#include "driver/path_checks.h"
#include "driver/paths.h"
#include "driver/progress_line.h"
#include "driver/result_line.h"
#include "driver/roads.h"
#include "driver/stream_extensions.h"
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

// The version-3 road: the header (and a type 1 colour map) copied, the
// pixels that follow coded as the header's kind says, the rest kept as the
// tail.
int compressVersion3(const RunArguments& run, Host& host, RunFiles& files, const CompressTarget& target) {
    const std::string& sourcePath = run.source;
    FileDigest digest;
    SourceReader source(openSource(host, sourcePath), sourcePath);
    source.setDigest(&digest);
    const std::uint64_t inputSize = target.inputSize;

    unsigned char head[kLongestImageHeader];
    const std::size_t headBytes = readSourceHeader(source, head);
    const HeaderCheck check = checkSourceImage(head, headBytes, inputSize, sourcePath);
    if (!check.accepted()) {
        host.printError(check.refusal);
        return -1;
    }
    const ImageLayout& layout = check.layout;

    VolumeFile& file = openCompressed(host, files, target);
    checkResult(writeContainerHeader(file, head, layout));
    host.print(dimensionsLine(layout.width, layout.height));

    ArithCoder coder;
    checkResult(coder.initEncoder(&file));
    coder.encodeEvenBit(run.analyse);

    // An image without pixels codes nothing: the codec, which needs a row of
    // at least one pixel, is not made.
    ConsoleProgress console(host);
    ProgressReporter* progress = run.progress ? run.progress : &console;
    std::unique_ptr<ImageComp> codec;
    if (layout.pixelBytes() > 0) {
        codec = std::make_unique<ImageComp>(layout.width, layout.height, layout.bits(), run.analyse);
        codec->setDisplayName(sourcePath);
        codec->setProgressReporter(progress);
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
    const std::uint64_t codedSize =
        static_cast<std::uint64_t>(file.byteCount) + tailExtensionSize(tailLength) + kCheckExtensionSize;
    if (4 + static_cast<std::uint64_t>(layout.headerLength) + codedSize > storedFileSize(inputSize))
        return compressStored(run, host, files, target);

    writeTailExtension(file, source, tailLength);
    writeCheckExtension(file, FileCheck{digest.length(), digest.digest()});
    return closeCompressed(host, file, inputSize, codedSize);
}

// Mode z writes version 4 also for the sources the version-3 container
// codes as they stand, described as that container sees them: its copied
// header (and colour map) as the prefix, the pixels it codes as raw rows,
// the rest as the tail. So either container codes the very same pixels.
std::optional<SourceLayout> version3View(Host& host, const unsigned char* head, std::size_t headBytes,
                                         const CompressTarget& target, const std::string& sourcePath) {
    const HeaderCheck check = checkSourceImage(head, std::min<std::size_t>(headBytes, kLongestImageHeader),
                                               target.inputSize, sourcePath);
    if (!check.accepted()) {
        host.printError(check.refusal);
        return std::nullopt;
    }
    const ImageLayout& image = check.layout;
    SourceLayout layout;
    layout.family = image.kind == ImageKind::SunRaster ? SourceFamily::SunRaster : SourceFamily::Targa;
    layout.width = image.width;
    layout.height = image.height;
    layout.fields = image.components == 3 ? PixelFields::ThreeBytes : PixelFields::Byte;
    layout.encoding = PixelEncoding::Raw;
    layout.prefixLength = static_cast<std::uint64_t>(image.headerLength);
    layout.dataLength = image.pixelBytes();
    return layout;
}

}  // namespace

std::unique_ptr<HostFile> openSource(Host& host, const std::string& sourcePath) {
    std::unique_ptr<HostFile> sourceFile = host.openRead(sourcePath);
    // The source was open a moment ago: losing it now is a read failure.
    if (!sourceFile) {
        setErrorArg(0, sourcePath);
        fatalError(kSourceReadFailed);
    }
    return sourceFile;
}

VolumeFile& openCompressed(Host& host, RunFiles& files, const CompressTarget& target) {
    files.compressed = std::make_unique<VolumeFile>(host);
    VolumeFile& file = *files.compressed;
    file.attributes = target.attributes;
    file.stopRunOnWriteFailure = true;  // a disk filled by another program ends the run at once
    checkResult(file.openWrite(target.outputPath));
    return file;
}

int closeCompressed(Host& host, VolumeFile& file, std::uint64_t inputSize, std::uint64_t codedSize) {
    // The part being written now takes the final name itself when closed.
    file.volume = 0;
    file.lastVolume = 0;
    checkResult(file.flush());
    host.print(resultLine(inputSize, codedSize));
    checkResult(file.close());
    return 0;
}

int compressImage(const RunArguments& run, Host& host, RunFiles& files) {
    const std::string& sourcePath = run.source;
    // Before opening: opening a pipe would wait for a writer.
    if (const std::string refusal = inputKindRefusal(host, sourcePath); !refusal.empty()) {
        host.printError(refusal);
        return -1;
    }
    std::unique_ptr<HostFile> sourceFile = host.openRead(sourcePath);
    if (!sourceFile) {
        host.printError(withReason("ERROR: Unable to open input file " + sourcePath + ".", host));
        return -1;
    }
    CompressTarget target;
    target.outputPath = compressedOutputPath(sourcePath, destinationInFolder(host, run.destination));
    target.inputSize = sourceFile->length();
    target.attributes = host.attributes(sourcePath);
    if (const std::string refusal = missingFolderRefusal(host, target.outputPath); !refusal.empty()) {
        host.printError(refusal);
        return -1;
    }

    // The source is checked whole before anything is written.
    unsigned char head[kLongestSourceHeader];
    std::size_t headBytes = 0;
    {
        SourceReader source(std::move(sourceFile), sourcePath);
        headBytes = source.readUpTo(head, sizeof head);
    }
    SourceCheck check = checkSource(head, headBytes, target.inputSize, sourcePath);
    if (!check.accepted()) {
        host.printError(check.refusal + refusedFileHint(head, headBytes));
        return -1;
    }
    target.family = check.layout.family;
    if (target.family == SourceFamily::Png) return compressPng(run, host, files, target);
    if (check.version3 && !run.modeZ) return compressVersion3(run, host, files, target);
    if (check.version3) {
        std::optional<SourceLayout> layout = version3View(host, head, headBytes, target, sourcePath);
        if (!layout) return -1;
        return compressVersion4(run, host, files, target, std::move(*layout));
    }
    if (check.storeOnly) return compressStored(run, host, files, target);
    return compressVersion4(run, host, files, target, std::move(check.layout));
}

}  // namespace plux
