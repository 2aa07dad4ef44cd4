// The decoding of a version-4 file's coded pixels, as every road back that
// has them does it: the restored file begun with the source's prefix; then
// either the coder and the image codecs started and rows taken one at a
// time, or (mode z) every strip read and decoded on the strip pool and rows
// taken from the decoded images; then the file's cut checked and the
// progress line closed.
#pragma once

#include <memory>

#include "coding/arith.h"
#include "driver/decompress_roads.h"
#include "driver/pixel_codecs.h"
#include "driver/z_images.h"

namespace plux {

class PixelDecoding {
public:
    // `threads`: mode z's strip threads (0: one per core).
    PixelDecoding(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header,
                  int threads);

    ImageWriter& image() { return *restoredImage; }
    void getRow(unsigned char* pixels) {
        if (strips) strips->getRow(pixels);
        else codecs->getRow(pixels);
    }
    // After the last row: ends the run through fatalError on a failure.
    void finish();
    // How the extensions after the pixels are read: a coded stream ends in
    // the coder's closing words, mode z's strips in nothing.
    ExtensionRules extensionRules(std::uint64_t tailLength) const {
        return ExtensionRules{!modeZ, true, tailLength};
    }

private:
    void decodeStrips(const Version4Header& header, int threads);

    RestoredImage& restored;
    Host& host;
    VolumeFile& file;
    ImageWriter* restoredImage;
    bool modeZ;
    ArithCoder coder;
    std::unique_ptr<PixelCodecs> codecs;
    std::unique_ptr<ZImages> strips;
};

}  // namespace plux
