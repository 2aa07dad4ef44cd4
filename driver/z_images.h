// A source's pixels for mode z: for each coded image of its pixel fields
// (the colour, grey or index image, then alpha and the like, see
// PixelFields), one buffer per strip. Every strip of every image is a task
// of its own on the strip pool. A strip's pixels are taken when its first
// row comes (encoding) or its task starts (decoding), and given back when it
// is coded or its rows are written, so a forged description claiming a huge
// image costs memory only for the strips that really decode.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "driver/source_layout.h"
#include "driver/strip_pool.h"
#include "driver/z_strips.h"

namespace plux {

// How far the strips are: `done` of `total`, on the calling thread.
using ZProgress = std::function<void(int done, int total)>;
// Takes a row of source pixels (layout.rowBytes() bytes); false: no more.
using ZRowSink = std::function<bool(const unsigned char* pixels)>;

class ZImages {
public:
    // An image with pixels (width and height at least 1); `strips` holds the
    // strip layout of each of the fields' images.
    ZImages(const SourceLayout& layout, const std::vector<ZStripLayout>& strips);

    // Encoding: starts the strip pool of `threads` threads (0: one per
    // core); the bytes are the same for any count.
    void startEncoding(int threads, int effort);
    // The next row of source pixels, split into the images. A strip is
    // coded as soon as its rows are in, while the next ones are read, and
    // its pixels are given back once it is coded.
    void putRow(const unsigned char* pixels);
    // After the last row: every strip's bytes.
    std::vector<ZCodedImage> finishEncoding(const ZProgress& progress);

    // Decoding: decodes every strip of `coded` (an entry per image, of the
    // layouts given) and hands the rows to `row` in order, each as soon as
    // the strips holding it are decoded. Returns false when a strip is
    // damaged; the rows given by then are of the strips before it.
    bool decode(const std::vector<ZCodedImage>& coded, int threads, const ZProgress& progress,
                const ZRowSink& row);

private:
    struct Image {
        int components = 0;
        std::size_t rowBytes = 0;
        ZStripLayout strips;
        std::vector<std::unique_ptr<std::uint8_t[]>> pixels;  // one a strip, while it is needed
        std::unique_ptr<std::atomic<bool>[]> decoded;         // one a strip
    };
    struct StripTask {
        int image;
        int strip;
    };
    // Every strip of every image, top strips first, so that a strip's task
    // comes after those of every strip above it.
    std::vector<StripTask> stripTasks() const;
    void encodeStrip(const StripTask& at);
    std::uint8_t* rowOf(Image& image, int y);
    // Decoding: the rows whose strips are all decoded, in order.
    void writeDecodedRows(const ZRowSink& row);

    PixelFields fields;
    int width;
    int height;
    std::vector<Image> images;
    std::vector<unsigned char*> rowStarts;
    std::vector<unsigned char> joined;
    int nextRow = 0;
    bool sinkFull = false;
    // Encoding.
    int effort = 1;
    std::vector<StripTask> tasks;
    std::vector<ZCodedImage> coded;
    int readyTasks = 0;
    std::unique_ptr<StripPool> encoder;  // last: it goes, its threads joined, before what they use
};

}  // namespace plux
