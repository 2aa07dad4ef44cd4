// A source's pixels held whole for mode z: one buffer for each coded image
// of its pixel fields (the colour, grey or index image, then alpha and the
// like, see PixelFields), filled a row at a time from the source, or from
// the decoded strips. Every strip of every image is a task of its own on
// the strip pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "driver/source_layout.h"
#include "driver/z_strips.h"

namespace plux {

// How far the strips are: `done` of `total`, on the calling thread.
using ZProgress = std::function<void(int done, int total)>;

class ZImages {
public:
    // The buffers of an image with pixels (width and height at least 1). A
    // buffer's memory is given as the rows are written, not cleared first.
    explicit ZImages(const SourceLayout& layout);

    int count() const { return static_cast<int>(images.size()); }

    // The next row of source pixels (layout.rowBytes() bytes), split into
    // the images.
    void putRow(const unsigned char* pixels);
    // The next row of source pixels, joined from the images.
    void getRow(unsigned char* pixels);

    // Codes every strip of every image on `threads` threads (0: one per
    // core); the bytes are the same for any count.
    std::vector<ZCodedImage> encode(int threads, int effort, const ZProgress& progress) const;
    // Decodes the strips into the images; false when one is damaged (then
    // the images' pixels mean nothing). `coded` holds an entry per image,
    // each of a layout for this height.
    bool decode(const std::vector<ZCodedImage>& coded, int threads, const ZProgress& progress);

private:
    struct Image {
        int components = 0;
        std::unique_ptr<std::uint8_t[]> pixels;
        std::size_t rowBytes = 0;
    };
    // Every strip of every image, as one list of tasks.
    struct StripTask {
        int image;
        int strip;
    };
    std::vector<StripTask> stripTasks(const std::vector<ZStripLayout>& layouts) const;

    PixelFields fields;
    int width;
    int height;
    std::vector<Image> images;
    std::vector<unsigned char*> rowStarts;
    int nextRow = 0;
};

}  // namespace plux
