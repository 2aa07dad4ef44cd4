// A row of source pixels split into the rows of the images the codec codes,
// and joined back: colour (or grey, or index) components first, then what a
// pixel carries besides (alpha, the attribute bit, a high byte). Fields are
// unpacked so that neighbours predict each other: a 5-5-5 pixel becomes
// three 5-bit components and a one-bit one.
#pragma once

#include <cstddef>

#include "driver/source_layout.h"

namespace plux {

// `pixels` holds `width` pixels of the source; `first` gets width x
// firstImageComponents bytes, `second` (when the fields have a second image)
// width bytes.
void splitPixelRow(PixelFields fields, const unsigned char* pixels, std::size_t width, unsigned char* first,
                   unsigned char* second);

// The inverse. Components beyond a field's width (only a damaged file can
// give them) are cut to it, so the row is always well formed.
void joinPixelRow(PixelFields fields, const unsigned char* first, const unsigned char* second, std::size_t width,
                  unsigned char* pixels);

}  // namespace plux
