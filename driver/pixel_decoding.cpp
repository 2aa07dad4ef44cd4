#include "driver/pixel_decoding.h"

#include <vector>

#include "driver/progress_line.h"
#include "driver/result_line.h"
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
      layout(header.layout),
      modeZ(header.method == StorageMethod::ZStrips),
      threads(threads) {
    if (!modeZ) {
        checkResult(coder.initDecoder(&file));
        // The analysed-mode bit, the coded stream's first step.
        const int analyse = coder.decodeEvenBit();
        codecs = std::make_unique<PixelCodecs>(layout, analyse);
        checkResult(codecs->start(&coder, 0, &restored.progress(), restored.path()));
    }
    showProgress(host, "Decompressing", restored.path(), 0, 1);
}

void PixelDecoding::decodeRows(const ZRowSink& row) {
    if (layout.width == 0 || layout.height == 0) return;
    if (modeZ) {
        decodeStrips(row);
        return;
    }
    std::vector<unsigned char> pixels(static_cast<std::size_t>(layout.rowBytes()));
    for (int y = 0; y < layout.height; ++y) {
        codecs->getRow(pixels.data());
        if (!row(pixels.data())) return;
    }
}

// Every image's strips are read before any of its pixels are decoded, so a
// file must really hold its strips before memory is given to them.
void PixelDecoding::decodeStrips(const ZRowSink& row) {
    const int imageCount = fieldImageCount(layout.fields);
    std::vector<ZCodedImage> coded(static_cast<std::size_t>(imageCount));
    std::vector<ZStripLayout> strips;
    for (ZCodedImage& image : coded) {
        if (!readZCodedImage(file, layout.height, image)) damagedStrips(__LINE__);
        strips.push_back(image.strips);
    }
    ZImages images(layout, strips);
    ProgressReporter& progress = restored.progress();
    const std::string& name = restored.path();
    const bool whole = images.decode(coded, threads, [&](int done, int total) {
        // The finished line is the road's own, as in the other modes.
        if (done < total) progress.showProgress("Decompressing", name, done, total);
    }, row);
    if (!whole) damagedStrips(__LINE__);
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
