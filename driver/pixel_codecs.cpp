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
    const int components = firstImageComponents(fields);
    first = std::make_unique<ImageComp>(width, height, components == 3 ? 24 : 8, analyse);
    first->setDisplayName(name);
    first->setProgressReporter(progress);
    int result = first->start(coder, direction);
    if (result < 0) return result;
    if (hasSecondImage(fields)) {
        second = std::make_unique<ImageComp>(width, height, 8, analyse, first->bandHeight);
        result = second->start(coder, direction);
        if (result < 0) return result;
    }
    if (splitNeeded(fields)) {
        firstRow.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
        secondRow.resize(static_cast<std::size_t>(width));
    }
    return 0;
}

void PixelCodecs::putRow(const unsigned char* pixels) {
    const std::size_t components = static_cast<std::size_t>(width) * firstImageComponents(fields);
    if (!splitNeeded(fields)) {
        first->putComponents(pixels, components);
        return;
    }
    splitPixelRow(fields, pixels, static_cast<std::size_t>(width), firstRow.data(), secondRow.data());
    first->putComponents(firstRow.data(), components);
    second->putComponents(secondRow.data(), secondRow.size());
}

void PixelCodecs::getRow(unsigned char* pixels) {
    const std::size_t components = static_cast<std::size_t>(width) * firstImageComponents(fields);
    if (!splitNeeded(fields)) {
        first->getComponents(pixels, components);
        return;
    }
    first->getComponents(firstRow.data(), components);
    second->getComponents(secondRow.data(), secondRow.size());
    joinPixelRow(fields, firstRow.data(), secondRow.data(), static_cast<std::size_t>(width), pixels);
}

int PixelCodecs::finish() {
    // The first image's last band before the second's, as on the other road.
    if (first) {
        const int result = first->finish();
        if (result < 0) return result;
    }
    if (second) return second->finish();
    return 0;
}

}  // namespace plux
