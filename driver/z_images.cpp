/*
 * Keeps an image's pixels in per-strip buffers and passes them through the strip coder on several
 * threads. To encode, startEncoding sets up the pool, putRow takes the rows one by one and
 * releases each task whose strip is complete, and finishEncoding waits and hands over the bytes.
 * To decode, the tasks fill the buffers and writeDecodedRows joins finished strips back into
 * source rows, in order. Each task works on its own strip's entries, so the buffers need no lock.
 * nextRow counts the rows in both directions and is never set back, so an object serves for one
 * pass.
 */
#include "driver/z_images.h"

#include <algorithm>

#include "driver/pixel_fields.h"
#include "image/z_strip_codec.h"

namespace plux {

ZImages::ZImages(const SourceLayout& layout, const std::vector<ZStripLayout>& strips)
    : fields(layout.fields), width(layout.width), height(layout.height) {
    images.resize(strips.size());
    rowStarts.resize(strips.size());
    for (std::size_t i = 0; i < strips.size(); ++i) {
        Image& image = images[i];
        image.components = fieldImageComponents(fields, static_cast<int>(i));
        image.rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(image.components);
        image.strips = strips[i];
        image.pixels.resize(static_cast<std::size_t>(strips[i].count));
        // An array, because atomics cannot be moved as a resized vector would need. make_unique
        // value-initialises it, so every flag starts false.
        image.decoded = std::make_unique<std::atomic<bool>[]>(static_cast<std::size_t>(strips[i].count));
    }
}

// The strip's buffer must exist already. With 512 rows per strip, row 600 is row 88 of strip 1.
std::uint8_t* ZImages::rowOf(Image& image, int y) {
    const int strip = y / image.strips.rowsPerStrip;
    return image.pixels[static_cast<std::size_t>(strip)].get() +
           image.rowBytes * static_cast<std::size_t>(y - image.strips.firstRowOf(strip));
}

void ZImages::putRow(const unsigned char* pixels) {
    for (std::size_t i = 0; i < images.size(); ++i) {
        Image& image = images[i];
        const int strip = nextRow / image.strips.rowsPerStrip;
        std::unique_ptr<std::uint8_t[]>& stripPixels = image.pixels[static_cast<std::size_t>(strip)];
        // Plain new leaves the bytes unset, where make_unique would zero them first; the rows to
        // come overwrite them all.
        if (!stripPixels)
            stripPixels.reset(new std::uint8_t[image.rowBytes *
                                               static_cast<std::size_t>(image.strips.rowsOf(strip, height))]);
        rowStarts[i] = rowOf(image, nextRow);
    }
    splitPixelRow(fields, pixels, static_cast<std::size_t>(width), rowStarts.data());
    ++nextRow;
    if (!encoder) return;
    const int before = readyTasks;
    // A task is ready when the row after its strip's last one is at most nextRow. For two images
    // of 1100 rows in strips of 550, the 550th row raises readyTasks from 0 to 2 and the 1100th
    // raises it to 4. The pool takes a count, not a list, so the loop stops at the first
    // incomplete strip.
    while (readyTasks < static_cast<int>(tasks.size())) {
        const StripTask& at = tasks[static_cast<std::size_t>(readyTasks)];
        const ZStripLayout& strips = images[static_cast<std::size_t>(at.image)].strips;
        if (strips.firstRowOf(at.strip) + strips.rowsOf(at.strip, height) > nextRow) break;
        ++readyTasks;
    }
    // This comes after the row is stored: from here a worker may code the strip and free its
    // buffer, so putRow must not touch it again.
    if (readyTasks != before) encoder->ready(readyTasks);
}

std::vector<ZImages::StripTask> ZImages::stripTasks() const {
    std::vector<StripTask> all;
    for (std::size_t i = 0; i < images.size(); ++i)
        for (int strip = 0; strip < images[i].strips.count; ++strip) all.push_back({static_cast<int>(i), strip});
    // The images may be cut differently: strips starting at rows 0 and 500 in one and at 0, 300
    // and 600 in the other are taken in the order 0, 0, 300, 500, 600. Being stable, the sort puts
    // the lower image first on a tie.
    std::stable_sort(all.begin(), all.end(), [this](const StripTask& a, const StripTask& b) {
        return images[static_cast<std::size_t>(a.image)].strips.firstRowOf(a.strip) <
               images[static_cast<std::size_t>(b.image)].strips.firstRowOf(b.strip);
    });
    return all;
}

void ZImages::startEncoding(int threads, int level) {
    effort = level;
    tasks = stripTasks();
    // Every entry is made before the pool exists, so that workers fill their own vectors while the
    // outer ones never move.
    coded.assign(images.size(), {});
    for (std::size_t i = 0; i < images.size(); ++i) {
        coded[i].strips = images[i].strips;
        coded[i].bytes.resize(static_cast<std::size_t>(images[i].strips.count));
    }
    encoder = std::make_unique<StripPool>(static_cast<int>(tasks.size()), threads, [this](int task) {
        encodeStrip(tasks[static_cast<std::size_t>(task)]);
    });
}

void ZImages::encodeStrip(const StripTask& at) {
    Image& image = images[static_cast<std::size_t>(at.image)];
    const ZStripView view{width, image.strips.rowsOf(at.strip, height), image.components,
                          static_cast<std::ptrdiff_t>(image.rowBytes)};
    std::unique_ptr<std::uint8_t[]>& pixels = image.pixels[static_cast<std::size_t>(at.strip)];
    encodeZStrip(pixels.get(), view, kZProfile, effort,
                 coded[static_cast<std::size_t>(at.image)].bytes[static_cast<std::size_t>(at.strip)]);
    pixels.reset();
}

// Call this only after all the rows are in: the last strips become ready with the last row.
std::vector<ZCodedImage> ZImages::finishEncoding(const ZProgress& progress) {
    const int total = static_cast<int>(tasks.size());
    encoder->wait([&](int done) { progress(done, total); });
    // Ending the pool joins its threads, so none can still use coded when it is moved out. The
    // move is spelled out because returning a member would copy it.
    encoder.reset();
    return std::move(coded);
}

// Stops at the first row that lacks a decoded strip in some image and leaves nextRow there, so the
// next call goes on from that row.
void ZImages::writeDecodedRows(const ZRowSink& row) {
    joined.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(bytesPerPixel(fields)));
    for (; nextRow < height && !sinkFull; ++nextRow) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            Image& image = images[i];
            const int strip = nextRow / image.strips.rowsPerStrip;
            // Pairs with the release store in decode: once the flag reads true, the pixels written
            // before it are visible here too.
            if (!image.decoded[static_cast<std::size_t>(strip)].load(std::memory_order_acquire)) return;
            rowStarts[i] = rowOf(image, nextRow);
        }
        joinPixelRow(fields, rowStarts.data(), static_cast<std::size_t>(width), joined.data());
        sinkFull = !row(joined.data());
        // A strip's pixels go once its last row is written.
        for (Image& image : images) {
            // Each image is checked by its own layout, as one may finish a strip at a row where
            // another is still in the middle of one.
            const int strip = nextRow / image.strips.rowsPerStrip;
            if (nextRow == image.strips.firstRowOf(strip) + image.strips.rowsOf(strip, height) - 1)
                image.pixels[static_cast<std::size_t>(strip)].reset();
        }
    }
}

bool ZImages::decode(const std::vector<ZCodedImage>& coded, int threads, const ZProgress& progress,
                     const ZRowSink& row) {
    // This local list and the parameter coded hide the members of the same names, which serve
    // encoding only.
    const std::vector<StripTask> tasks = stripTasks();
    const int total = static_cast<int>(tasks.size());
    std::atomic<bool> damaged{false};
    runStripTasks(total, threads, [&](int task) {
        if (damaged.load()) return;  // the file is refused: the rest need not be decoded
        const StripTask& at = tasks[static_cast<std::size_t>(task)];
        Image& image = images[static_cast<std::size_t>(at.image)];
        const ZStripView view{width, image.strips.rowsOf(at.strip, height), image.components,
                              static_cast<std::ptrdiff_t>(image.rowBytes)};
        std::unique_ptr<std::uint8_t[]>& pixels = image.pixels[static_cast<std::size_t>(at.strip)];
        pixels.reset(new std::uint8_t[image.rowBytes * static_cast<std::size_t>(view.height)]);
        const std::vector<std::uint8_t>& bytes =
            coded[static_cast<std::size_t>(at.image)].bytes[static_cast<std::size_t>(at.strip)];
        // A damaged strip's flag stays false, so writeDecodedRows can never pass its first row,
        // even if later strips decode well.
        if (!decodeZStrip(bytes.data(), bytes.size(), view, kZProfile, pixels.get())) {
            damaged.store(true);
            return;
        }
        image.decoded[static_cast<std::size_t>(at.strip)].store(true, std::memory_order_release);
    }, [&](int done) {
        progress(done, total);
        // A sink that wants no more rows ends only the output: the other strips are still decoded,
        // and damage in them still makes the result false.
        if (!damaged.load()) writeDecodedRows(row);
    });
    if (damaged.load()) return false;
    // With every strip decoded, this hands over the rows that the progress calls had not reached.
    writeDecodedRows(row);
    return true;
}

}  // namespace plux
