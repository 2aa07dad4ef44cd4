#include "driver/pixel_decoding.h"

#include "driver/progress_line.h"
#include "driver/result_line.h"
#include "driver/version4_header.h"

namespace plux {

namespace {

ImageWriter* beginRestoredFile(RestoredImage& restored, Host& host, const Version4Header& header) {
    ImageWriter& image = restored.create(header.layout.family);
    image.write(header.prefix.data(), header.prefix.size());
    host.print(dimensionsLine(header.layout.width, header.layout.height));
    return &image;
}

// The analysed-mode bit, the coded stream's first step.
int startDecoder(ArithCoder& coder, VolumeFile& file) {
    checkResult(coder.initDecoder(&file));
    return coder.decodeEvenBit();
}

}  // namespace

PixelDecoding::PixelDecoding(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header)
    : restored(restored),
      host(host),
      file(file),
      restoredImage(beginRestoredFile(restored, host, header)),
      analyse(startDecoder(coder, file)),
      codecs(header.layout, analyse) {
    checkResult(codecs.start(&coder, 0, &restored.progress(), restored.path()));
    showProgress(host, "Decompressing", restored.path(), 0, 1);
}

void PixelDecoding::finish() {
    checkResult(codecs.finish());
    // The decoder does not look at the file while it decodes: a file cut
    // short shows only here, as the failed read of its last word.
    checkResult(file.status);
    showProgress(host, "Decompressed ", restored.path(), 1, 1);
    checkResult(coder.finish());
}

}  // namespace plux
