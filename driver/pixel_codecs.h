// The image codecs that code one source's pixels: the colour (or grey, or
// index) image, and for pixels that carry more, further images of the rest
// (see PixelFields). All take their rows in step and share the first one's
// band height, so each band of an image is followed by the same band of the
// next on both roads, and the stream needs no index.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver/source_layout.h"
#include "image/image_comp.h"

namespace plux {

class ProgressReporter;

class PixelCodecs {
public:
    PixelCodecs(const SourceLayout& layout, int analyse);
    ~PixelCodecs();

    // Nothing is made for an image without pixels (the codec needs a row of
    // at least one pixel); the row calls are then never made.
    int start(ArithCoder* coder, int direction, ProgressReporter* progress, const std::string& name);
    // One row of source pixels (layout.rowBytes() bytes), in file order.
    void putRow(const unsigned char* pixels);
    void getRow(unsigned char* pixels);
    int finish();

private:
    PixelFields fields;
    int width;
    int height;
    int analyse;
    std::vector<std::unique_ptr<ImageComp>> images;
    std::vector<std::vector<unsigned char>> rows;
    unsigned char* rowStarts[kMostFieldImages] = {};
};

}  // namespace plux
