// The image codecs that code one source's pixels: the colour (or grey, or
// index) image, and for pixels that carry more, a one-component image of
// the rest. Both take their rows in step and share one band height, so each
// band of the first is followed by the same band of the second on both
// roads, and the stream needs no index.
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
    std::unique_ptr<ImageComp> first;
    std::unique_ptr<ImageComp> second;
    std::vector<unsigned char> firstRow;
    std::vector<unsigned char> secondRow;
};

}  // namespace plux
