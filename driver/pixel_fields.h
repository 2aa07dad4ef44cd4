// A row of source pixels split into the rows of the images the codec codes,
// and joined back: colour (or grey, or index) components first, then what a
// pixel carries besides (alpha, the attribute bit, a high byte, the low
// bytes of 16-bit samples). Fields are unpacked so that neighbours predict
// each other: a 5-5-5 pixel becomes three 5-bit components and a one-bit
// one, and 16-bit samples become a high-byte image and a low-byte image.
#pragma once

#include <cstddef>

#include "driver/source_layout.h"

namespace plux {

// `pixels` holds `width` pixels of the source; images[i] gets width x
// fieldImageComponents(fields, i) bytes, for each of the fields' images.
void splitPixelRow(PixelFields fields, const unsigned char* pixels, std::size_t width,
                   unsigned char* const* images);

// The inverse. Components beyond a field's width (only a damaged file can
// give them) are cut to it, so the row is always well formed.
void joinPixelRow(PixelFields fields, const unsigned char* const* images, std::size_t width,
                  unsigned char* pixels);

}  // namespace plux
