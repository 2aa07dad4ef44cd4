// RowRing: a ring of codec rows. Image row r lives in ring row r mod the ring
// size; every row holds width + 6 signed 16-bit values addressed -3 .. width+2,
// the three cells on each side being margin that keeps its initial value, so
// predictors read past the image edges without tests. Rows are reached
// through views; nothing is ever copied or shifted.
#pragma once

#include <cstdint>
#include <vector>

#include "image/set_predictors.h"

namespace plux {

class RowRing {
public:
    static constexpr int kMargin = 3;

    // `rowCount` must be a power of two.
    void allocate(int width, int rowCount, std::int16_t initial) {
        stride = width + 2 * kMargin;
        mask = rowCount - 1;
        storage.assign(static_cast<std::size_t>(stride) * rowCount, initial);
    }
    void release() { std::vector<std::int16_t>().swap(storage); }

    // Negative image rows (above the image) wrap like any other; in the
    // first band they address rows that still hold the initial value.
    std::int16_t* row(int imageRow) {
        return storage.data() + static_cast<std::size_t>(imageRow & mask) * stride + kMargin;
    }
    const std::int16_t* row(int imageRow) const {
        return storage.data() + static_cast<std::size_t>(imageRow & mask) * stride + kMargin;
    }
    RingRows window(int imageRow) const {
        return {row(imageRow), row(imageRow - 1), row(imageRow - 2), row(imageRow - 3)};
    }

private:
    std::vector<std::int16_t> storage;
    int stride = 0;
    int mask = 0;
};

}  // namespace plux
