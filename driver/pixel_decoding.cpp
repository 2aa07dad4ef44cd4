#include "driver/pixel_decoding.h"

#include "driver/progress_line.h"
#include "driver/result_line.h"
#include "driver/version4_header.h"
#include "driver/z_strips.h"

namespace plux {

namespace {

ImageWriter* beginRestoredFile(RestoredImage& restored, Host& host, const Version4Header& header) {
    ImageWriter& image = restored.create(header.layout.family);
    image.write(header.prefix.data(), header.prefix.size());
    host.print(dimensionsLine(header.layout.width, header.layout.height));
    return &image;
}

// A strip layout or strip that no writer can have made: the same message as
// damage the range-coded stream shows.
[[noreturn]] void damagedStrips(int line) { raiseDamagedData(line, "zstrips"); }

}  // namespace

PixelDecoding::PixelDecoding(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header,
                             int threads)
    : restored(restored),
      host(host),
      file(file),
      restoredImage(beginRestoredFile(restored, host, header)),
      modeZ(header.method == StorageMethod::ZStrips) {
    if (modeZ) {
        showProgress(host, "Decompressing", restored.path(), 0, 1);
        decodeStrips(header, threads);
        return;
    }
    checkResult(coder.initDecoder(&file));
    // The analysed-mode bit, the coded stream's first step.
    const int analyse = coder.decodeEvenBit();
    codecs = std::make_unique<PixelCodecs>(header.layout, analyse);
    checkResult(codecs->start(&coder, 0, &restored.progress(), restored.path()));
    showProgress(host, "Decompressing", restored.path(), 0, 1);
}

// Every image's strips are read before any pixel buffer is made, so a file
// must really hold its strips before memory is given to its pixels.
void PixelDecoding::decodeStrips(const Version4Header& header, int threads) {
    const SourceLayout& layout = header.layout;
    if (layout.width == 0 || layout.height == 0) return;
    std::vector<ZCodedImage> coded(static_cast<std::size_t>(fieldImageCount(layout.fields)));
    for (ZCodedImage& image : coded)
        if (!readZCodedImage(file, layout.height, image)) damagedStrips(__LINE__);
    strips = std::make_unique<ZImages>(layout);
    ProgressReporter& progress = restored.progress();
    const std::string& name = restored.path();
    if (!strips->decode(coded, threads, [&](int done, int total) {
            // The finished line is the road's own, as in the other modes.
            if (done < total) progress.showProgress("Decompressing", name, done, total);
        }))
        damagedStrips(__LINE__);
}

void PixelDecoding::finish() {
    if (codecs) {
        checkResult(codecs->finish());
        // The decoder does not look at the file while it decodes: a file cut
        // short shows only here, as the failed read of its last word.
        checkResult(file.status);
    }
    showProgress(host, "Decompressed ", restored.path(), 1, 1);
    if (!modeZ) checkResult(coder.finish());
}

}  // namespace plux
