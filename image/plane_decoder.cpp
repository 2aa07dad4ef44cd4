// The plane coder's decoding direction (the body is plane_coder_body.h).
#include "image/plane_coder_body.h"

namespace plux {

int ImageComp::decompressPlane(int firstRow, int rowCount, int plane) {
    switch (plane) {
        case 0: codePlane<false, 0>(firstRow, rowCount); break;
        case 1: codePlane<false, 1>(firstRow, rowCount); break;
        default: codePlane<false, 2>(firstRow, rowCount); break;
    }
    return 0;
}

}  // namespace plux
