// RowRing: a ring of codec rows. Image row r lives in ring row r mod the ring
// size; every row holds width + 6 signed 16-bit values addressed -3 .. width+2,
// the three cells on each side being margin that keeps its initial value, so
// predictors read past the image edges without tests. Rows are reached
// through views; nothing is ever copied or shifted.
#pragma once

#include <algorithm>
#include <climits>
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


// When a ring's rows take their initial value: all at allocation, or each
// ring row when enterRow first reaches it. The second serves a codec that
// fills its rows in order and reads only the rows it entered and the three
// above them: a short or damaged stream of a wide or tall image then costs
// the rows it reaches, not the whole ring.
enum class RowFill { AtOnce, OnEntry };

class RowRing {
public:
    static constexpr int kMargin = 3;
    // The rows above image row 0 that a window reads (rows -1, -2, -3).
    static constexpr int kRowsAbove = 3;

    RowRing() = default;
    RowRing(RowRing&&) = default;
    RowRing& operator=(RowRing&&) = default;
    // A copy holds a copy of the rows (a test compares two codec states).
    RowRing(const RowRing& other)
        : stride(other.stride), mask(other.mask), cellCount(other.cellCount), initialValue(other.initialValue),
          firstUnfilledRow(other.firstUnfilledRow) {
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
    void allocate(int width, int rowCount, std::int16_t initial, RowFill fill = RowFill::AtOnce) {
        stride = width + 2 * kMargin;
        mask = rowCount - 1;
        const std::size_t cells = static_cast<std::size_t>(stride) * rowCount;
        cellCount = cells;
        initialValue = initial;
        // calloc, not a filled vector: a large ring then comes as fresh pages,
        // which the system hands over zeroed, so a ring that starts at 0 is
        // never written whole before its rows are coded.
        storage.reset(static_cast<std::int16_t*>(std::calloc(cells, sizeof(std::int16_t))));
        if (!storage) throw std::bad_alloc();
        firstUnfilledRow = INT_MAX;
        if (initial == 0) return;
        if (fill == RowFill::OnEntry)
            firstUnfilledRow = -kRowsAbove;
        else
            std::fill_n(storage.get(), cells, initial);
    }
    void release() {
        storage.reset();
        cellCount = 0;
        firstUnfilledRow = INT_MAX;
    }

    // Before image row `imageRow` is written or read (rows in increasing
    // order; a row skipped is filled too): under RowFill::OnEntry, gives its
    // ring row, and at the first call the three rows above the image, the
    // initial value, unless the ring has already been round once. Every row
    // then holds what an AtOnce ring would hold when it is reached.
    void enterRow(int imageRow) {
        if (imageRow >= firstUnfilledRow) [[unlikely]]
            fillThrough(imageRow);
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
    void fillThrough(int imageRow) {
        // Image rows -3 .. ringRows - 4 are the first visits of every ring row.
        const int lastFirstVisit = mask - kRowsAbove;
        const int last = std::min(imageRow, lastFirstVisit);
        for (int r = firstUnfilledRow; r <= last; ++r)
            std::fill_n(storage.get() + static_cast<std::size_t>(r & mask) * stride, stride, initialValue);
        firstUnfilledRow = imageRow < lastFirstVisit ? imageRow + 1 : INT_MAX;
    }

    struct Free {
        void operator()(std::int16_t* cells) const { std::free(cells); }
    };
    std::unique_ptr<std::int16_t[], Free> storage;
    int stride = 0;
    int mask = 0;
    std::size_t cellCount = 0;
    std::int16_t initialValue = 0;
    int firstUnfilledRow = INT_MAX;  // the first image row enterRow still fills; INT_MAX: none
};

}  // namespace plux
