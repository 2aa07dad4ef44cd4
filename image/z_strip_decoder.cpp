// Mode z's strip decoder: the bands of z_strip_coder.h decoded into the
// rings, each band's rows then copied to the caller's pixels; the stream
// must end with the strip's hash exactly at its last byte.
#include <memory>
#include <new>

#include "coding/binary_coder.h"
#include "image/z_side_information.h"
#include "image/simd.h"
#include "image/z_strip_coder.h"

namespace plux {

namespace {

bool validView(const ZStripView& v) {
    return v.width >= 1 && v.width <= 65535 && v.height >= 1 && v.height <= 65535 &&
           (v.components == 1 || v.components == 3);
}

void storeBand(const ZStripState& s, std::uint8_t* pixels, int first, int count) {
    const ZStripView& v = s.view;
    for (int r = first; r < first + count; ++r) {
        std::uint8_t* dst = pixels + r * v.rowStride;
        if (!s.threeComponents) {
            const std::int16_t* in = s.rings.sampleRows[1].row(r);
            for (int x = 0; x < v.width; ++x) dst[x] = static_cast<std::uint8_t>(in[x]);
            continue;
        }
        const std::int16_t* p0 = s.rings.sampleRows[0].row(r);
        const std::int16_t* p1 = s.rings.sampleRows[1].row(r);
        const std::int16_t* p2 = s.rings.sampleRows[2].row(r);
        for (int x = 0; x < v.width; ++x) {
            dst[3 * x] = static_cast<std::uint8_t>(p0[x]);
            dst[3 * x + 1] = static_cast<std::uint8_t>(p1[x]);
            dst[3 * x + 2] = static_cast<std::uint8_t>(p2[x]);
        }
    }
}

// One band, built twice (simd.h): the strip coder inlines into it whole.
PLUX_VECTOR_CLONES [[gnu::flatten]]
void decodeBand(ZStripState& s, BinaryDecoder& coder, ZSideInformationModel& side, int first, int count) {
    const auto codeGroup = [&](int group) { side.codeGroup(coder, s.linear, group, false); };
    codeZBand<false>(s, coder, first, count, codeGroup);
}

}  // namespace

bool decodeZStrip(const std::uint8_t* bytes, std::size_t size, const ZStripView& view, int profile,
                  std::uint8_t* pixels) {
    if (profile != kZProfile || !validView(view)) return false;
    auto state = std::make_unique<ZStripState>(view);
    ZStripState& s = *state;
    BinaryDecoder coder(bytes, size);
    auto side = std::make_unique<ZSideInformationModel>();
    for (int first = 0; first < view.height; first += s.bandRows) {
        const int count = view.height - first < s.bandRows ? view.height - first : s.bandRows;
        s.linear.startBand();
        decodeBand(s, coder, *side, first, count);
        if (s.damaged) return false;
        storeBand(s, pixels, first, count);
    }
    const std::uint32_t hash = codeHash(coder, 0);
    return hash == stripHash(pixels, view) && coder.endsExactly();
}

}  // namespace plux
