// The band encoder: a band's planes in the order 1, 0, 2, each preceded in
// analysed mode by the side information of its predictor group, whose fits
// run on worker threads from the band's start (band_coder.cpp decodes).
#include <cstring>

#include "image/enc_band_fits.h"
#include "image/image_comp.h"
#include "image/side_information.h"

namespace plux {

namespace {

constexpr const char* kAnalysingLabel = "Analysing  ";

}  // namespace

int ImageComp::compressBand(int firstRow, int rowCount) {
    bandFirstRow = firstRow;
    bandRowCount = rowCount;
    if (threeComponents) {
        // All differences of the band before any coding: the plane coder only
        // refreshes those of the first row and column.
        for (int r = firstRow; r < firstRow + rowCount; ++r) {
            const std::int16_t* s0 = rings.sampleRows[0].row(r);
            const std::int16_t* s1 = rings.sampleRows[1].row(r);
            const std::int16_t* s2 = rings.sampleRows[2].row(r);
            std::int16_t* d0 = rings.differenceRows[0].row(r);
            std::int16_t* d1 = rings.differenceRows[1].row(r);
            std::int16_t* d2 = rings.differenceRows[2].row(r);
            for (int x = 0; x < width; ++x) {
                d0[x] = static_cast<std::int16_t>(s0[x] - s1[x]);
                d1[x] = static_cast<std::int16_t>(s2[x] - s0[x]);
                d2[x] = static_cast<std::int16_t>(s2[x] - s1[x]);
            }
        }
    }
    BandFits fits;
    if (analyse) {
        linear.startBand();
        reportProgress(kAnalysingLabel);
        startBandFits(fits);
        sendGroup(fits, kGroupA);
    }
    compressPlane(firstRow, rowCount, 1);
    if (threeComponents) {
        if (analyse) {
            reportProgress(kAnalysingLabel);
            sendGroup(fits, kGroupB);
        }
        compressPlane(firstRow, rowCount, 0);
        if (analyse) {
            reportProgress(kAnalysingLabel);
            sendGroup(fits, kGroupC);
        }
        compressPlane(firstRow, rowCount, 2);
    }
    return 0;
}

}  // namespace plux
