/*
 * Codes one source's rows through one or more ImageComp codecs that share a coder. start makes the
 * codecs, then each row is split among them or joined from them, and finish closes them in the
 * same order. Pixels that need no split bypass the row buffers.
 */
#include "driver/pixel_codecs.h"

#include "driver/pixel_fields.h"

namespace plux {

namespace {

// Pixels that are the first image's components as they stand go to the
// codec straight from the caller's row.
bool splitNeeded(PixelFields fields) { return fields != PixelFields::Byte && fields != PixelFields::ThreeBytes; }

}  // namespace

PixelCodecs::PixelCodecs(const SourceLayout& layout, int analyse)
    : fields(layout.fields), width(layout.width), height(layout.height), analyse(analyse) {}

PixelCodecs::~PixelCodecs() = default;

int PixelCodecs::start(ArithCoder* coder, int direction, ProgressReporter* progress, const std::string& name) {
    if (width == 0 || height == 0) return 0;
    const int count = fieldImageCount(fields);
    for (int i = 0; i < count; ++i) {
        const int bits = fieldImageComponents(fields, i) == 3 ? 24 : 8;
        // Later images take the band height from the first, which has been started by then; this
        // keeps their bands in step.
        std::unique_ptr<ImageComp> image =
            i == 0 ? std::make_unique<ImageComp>(width, height, bits, analyse)
                   : std::make_unique<ImageComp>(width, height, bits, analyse, images[0]->bandHeight);
        if (i == 0) {
            image->setDisplayName(name);
            image->setProgressReporter(progress);
        }
        const int result = image->start(coder, direction);
        // Stored before the result is tested, so an image whose start failed still lives as long
        // as this object.
        images.push_back(std::move(image));
        if (result < 0) return result;
    }
    if (splitNeeded(fields)) {
        rows.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            rows[i].resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(fieldImageComponents(fields, i)));
            // These pointers stay valid because neither the outer vector nor the row is resized
            // afterwards.
            rowStarts[i] = rows[i].data();
        }
    }
    return 0;
}

void PixelCodecs::putRow(const unsigned char* pixels) {
    // Here images[0] is the sole image, and its components are the row's bytes in their existing
    // order.
    if (!splitNeeded(fields)) {
        images[0]->putComponents(pixels, static_cast<std::size_t>(width) * fieldImageComponents(fields, 0));
        return;
    }
    splitPixelRow(fields, pixels, static_cast<std::size_t>(width), rowStarts);
    for (std::size_t i = 0; i < images.size(); ++i) images[i]->putComponents(rows[i].data(), rows[i].size());
}

void PixelCodecs::getRow(unsigned char* pixels) {
    if (!splitNeeded(fields)) {
        images[0]->getComponents(pixels, static_cast<std::size_t>(width) * fieldImageComponents(fields, 0));
        return;
    }
    // Every image must deliver its part of the row before the parts can be joined into source
    // pixels.
    for (std::size_t i = 0; i < images.size(); ++i) images[i]->getComponents(rows[i].data(), rows[i].size());
    joinPixelRow(fields, rowStarts, static_cast<std::size_t>(width), pixels);
}

int PixelCodecs::finish() {
    // Each image's last band before the next one's, as on the other road.
    for (const std::unique_ptr<ImageComp>& image : images) {
        // The first negative result ends the loop, leaving later images unfinished.
        const int result = image->finish();
        if (result < 0) return result;
    }
    return 0;
}

}  // namespace plux
