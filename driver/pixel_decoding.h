// The decoding of a version-4 file's coded pixels, as every road back that
// has them does it: the restored file begun with the source's prefix, the
// coder and the image codecs started; rows taken one at a time; the codecs
// and the coder finished, the file's cut checked, the progress line closed.
#pragma once

#include "coding/arith.h"
#include "driver/decompress_roads.h"
#include "driver/pixel_codecs.h"

namespace plux {

class PixelDecoding {
public:
    PixelDecoding(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header);

    ImageWriter& image() { return *restoredImage; }
    void getRow(unsigned char* pixels) { codecs.getRow(pixels); }
    // After the last row: ends the run through fatalError on a failure.
    void finish();

private:
    RestoredImage& restored;
    Host& host;
    VolumeFile& file;
    ImageWriter* restoredImage;
    ArithCoder coder;
    int analyse;
    PixelCodecs codecs;
};

}  // namespace plux
