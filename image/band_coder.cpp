// The band decoder: a band's planes in the order 1, 0, 2, each preceded in
// analysed mode by the side information of its predictor group (the
// encoder's mirror is enc_band_coder.cpp).
#include <cstring>

#include "image/image_comp.h"
#include "image/side_information.h"

namespace plux {

int ImageComp::decompressBand(int firstRow, int rowCount) {
    bandFirstRow = firstRow;
    bandRowCount = rowCount;
    if (analyse) {
        linear.startBand();
        receiveGroup(kGroupA);
    }
    decompressPlane(firstRow, rowCount, 1);
    if (threeComponents) {
        if (analyse) receiveGroup(kGroupB);
        decompressPlane(firstRow, rowCount, 0);
        if (analyse) receiveGroup(kGroupC);
        decompressPlane(firstRow, rowCount, 2);
    }
    return 0;
}

}  // namespace plux
