// The plane coder's encoding direction (the body is plane_coder_body.h, the
// encoder's rows enc_row_coder.h).
#include "image/enc_row_coder.h"

namespace plux {

void EncoderChunksFree::operator()(EncoderChunks* chunks) const { delete chunks; }

void ImageComp::allocateEncoderChunks() { encoderChunks.reset(new EncoderChunks); }

int ImageComp::compressPlane(int firstRow, int rowCount, int plane) {
    switch (plane) {
        case 0: codePlane<true, 0>(firstRow, rowCount); break;
        case 1: codePlane<true, 1>(firstRow, rowCount); break;
        default: codePlane<true, 2>(firstRow, rowCount); break;
    }
    return 0;
}

}  // namespace plux
