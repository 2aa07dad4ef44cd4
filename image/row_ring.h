// RowRing: a ring of codec rows. Image row r lives in ring row r mod the ring
// size; every row holds width + 6 signed 16-bit values addressed -3 .. width+2,
// the three cells on each side being margin that keeps its initial value, so
// predictors read past the image edges without tests. Rows are reached
// through views; nothing is ever copied or shifted.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace plux {

// The four ring rows a prediction at image row r reads: r, r-1, r-2, r-3.
// Each pointer addresses column 0; indices -3 .. width+2 are valid.
struct RingRows {
    const std::int16_t* row0;
    const std::int16_t* row1;
    const std::int16_t* row2;
    const std::int16_t* row3;
};


class RowRing {
public:
    static constexpr int kMargin = 3;

    RowRing() = default;
    RowRing(RowRing&&) = default;
    RowRing& operator=(RowRing&&) = default;
    // A copy holds a copy of the rows (a test compares two codec states).
    RowRing(const RowRing& other) : stride(other.stride), mask(other.mask), cellCount(other.cellCount) {
        if (other.storage) {
            storage.reset(static_cast<std::int16_t*>(std::malloc(cellCount * sizeof(std::int16_t))));
            if (!storage) throw std::bad_alloc();
            std::copy_n(other.storage.get(), cellCount, storage.get());
        }
    }
    RowRing& operator=(const RowRing& other) {
        if (this != &other) *this = RowRing(other);
        return *this;
    }

    // `rowCount` must be a power of two.
    void allocate(int width, int rowCount, std::int16_t initial) {
        stride = width + 2 * kMargin;
        mask = rowCount - 1;
        const std::size_t cells = static_cast<std::size_t>(stride) * rowCount;
        cellCount = cells;
        // calloc, not a filled vector: a large ring then comes as fresh pages,
        // which the system hands over zeroed, so a ring that starts at 0 is
        // never written whole before its rows are coded.
        storage.reset(static_cast<std::int16_t*>(std::calloc(cells, sizeof(std::int16_t))));
        if (!storage) throw std::bad_alloc();
        if (initial != 0) std::fill_n(storage.get(), cells, initial);
    }
    void release() {
        storage.reset();
        cellCount = 0;
    }

    // Negative image rows (above the image) wrap like any other; in the
    // first band they address rows that still hold the initial value.
    std::int16_t* row(int imageRow) {
        return storage.get() + static_cast<std::size_t>(imageRow & mask) * stride + kMargin;
    }
    const std::int16_t* row(int imageRow) const {
        return storage.get() + static_cast<std::size_t>(imageRow & mask) * stride + kMargin;
    }
    RingRows window(int imageRow) const {
        return {row(imageRow), row(imageRow - 1), row(imageRow - 2), row(imageRow - 3)};
    }

private:
    struct Free {
        void operator()(std::int16_t* cells) const { std::free(cells); }
    };
    std::unique_ptr<std::int16_t[], Free> storage;
    int stride = 0;
    int mask = 0;
    std::size_t cellCount = 0;
};

}  // namespace plux
