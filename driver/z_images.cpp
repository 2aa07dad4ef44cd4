#include "driver/z_images.h"

#include <atomic>

#include "driver/pixel_fields.h"
#include "driver/strip_pool.h"
#include "image/z_strip_codec.h"

namespace plux {

ZImages::ZImages(const SourceLayout& layout) : fields(layout.fields), width(layout.width), height(layout.height) {
    const int imageCount = fieldImageCount(fields);
    images.resize(static_cast<std::size_t>(imageCount));
    rowStarts.resize(static_cast<std::size_t>(imageCount));
    for (int i = 0; i < imageCount; ++i) {
        Image& image = images[static_cast<std::size_t>(i)];
        image.components = fieldImageComponents(fields, i);
        image.rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(image.components);
        image.pixels.reset(new std::uint8_t[image.rowBytes * static_cast<std::size_t>(height)]);
    }
}

void ZImages::putRow(const unsigned char* pixels) {
    for (std::size_t i = 0; i < images.size(); ++i)
        rowStarts[i] = images[i].pixels.get() + images[i].rowBytes * static_cast<std::size_t>(nextRow);
    splitPixelRow(fields, pixels, static_cast<std::size_t>(width), rowStarts.data());
    ++nextRow;
}

void ZImages::getRow(unsigned char* pixels) {
    for (std::size_t i = 0; i < images.size(); ++i)
        rowStarts[i] = images[i].pixels.get() + images[i].rowBytes * static_cast<std::size_t>(nextRow);
    joinPixelRow(fields, rowStarts.data(), static_cast<std::size_t>(width), pixels);
    ++nextRow;
}

std::vector<ZImages::StripTask> ZImages::stripTasks(const std::vector<ZStripLayout>& layouts) const {
    std::vector<StripTask> tasks;
    for (std::size_t i = 0; i < layouts.size(); ++i)
        for (int strip = 0; strip < layouts[i].count; ++strip) tasks.push_back({static_cast<int>(i), strip});
    return tasks;
}

std::vector<ZCodedImage> ZImages::encode(int threads, int effort, const ZProgress& progress) const {
    std::vector<ZCodedImage> coded(images.size());
    std::vector<ZStripLayout> layouts;
    for (ZCodedImage& image : coded) {
        image.strips = chooseZStrips(height);
        image.bytes.resize(static_cast<std::size_t>(image.strips.count));
        layouts.push_back(image.strips);
    }
    const std::vector<StripTask> tasks = stripTasks(layouts);
    const int total = static_cast<int>(tasks.size());
    runStripTasks(total, threads, [&](int task) {
        const StripTask& at = tasks[static_cast<std::size_t>(task)];
        const Image& image = images[static_cast<std::size_t>(at.image)];
        const ZStripLayout& strips = layouts[static_cast<std::size_t>(at.image)];
        const ZStripView view{width, strips.rowsOf(at.strip, height), image.components,
                              static_cast<std::ptrdiff_t>(image.rowBytes)};
        const std::uint8_t* first =
            image.pixels.get() + image.rowBytes * static_cast<std::size_t>(strips.firstRowOf(at.strip));
        encodeZStrip(first, view, kZProfile, effort,
                     coded[static_cast<std::size_t>(at.image)].bytes[static_cast<std::size_t>(at.strip)]);
    }, [&](int done) { progress(done, total); });
    return coded;
}

bool ZImages::decode(const std::vector<ZCodedImage>& coded, int threads, const ZProgress& progress) {
    std::vector<ZStripLayout> layouts;
    for (const ZCodedImage& image : coded) layouts.push_back(image.strips);
    const std::vector<StripTask> tasks = stripTasks(layouts);
    const int total = static_cast<int>(tasks.size());
    std::atomic<bool> damaged{false};
    runStripTasks(total, threads, [&](int task) {
        if (damaged.load()) return;  // the file is refused: the rest need not be decoded
        const StripTask& at = tasks[static_cast<std::size_t>(task)];
        Image& image = images[static_cast<std::size_t>(at.image)];
        const ZStripLayout& strips = layouts[static_cast<std::size_t>(at.image)];
        const ZStripView view{width, strips.rowsOf(at.strip, height), image.components,
                              static_cast<std::ptrdiff_t>(image.rowBytes)};
        std::uint8_t* first =
            image.pixels.get() + image.rowBytes * static_cast<std::size_t>(strips.firstRowOf(at.strip));
        const std::vector<std::uint8_t>& bytes =
            coded[static_cast<std::size_t>(at.image)].bytes[static_cast<std::size_t>(at.strip)];
        if (!decodeZStrip(bytes.data(), bytes.size(), view, kZProfile, first)) damaged.store(true);
    }, [&](int done) { progress(done, total); });
    return !damaged.load();
}

}  // namespace plux
