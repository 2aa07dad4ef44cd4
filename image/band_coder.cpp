// The band decoder: a band's planes in the order 1, 0, 2, each preceded in
// analysed mode by the side information of its predictor group (the
// encoder's mirror is enc_band_coder.cpp).
#include "image/band_coding.h"
#include "image/side_information.h"

namespace plux {

PlaneCoding planeCoding(BandCoding& band) {
    const LinearPredictors& linear = band.side.linear();
    return {band.coder, band.rings, band.statistics,
            SetTables{band.shape.analyse, linear.coefficients, linear.classEnabled}, band.shape.width};
}

void decodeBand(BandCoding& band, DecoderRowTerms& terms, BandRange range) {
    const bool analyse = band.shape.analyse;
    PlaneCoding plane = planeCoding(band);
    if (analyse) {
        band.side.startBand();
        band.side.receive(band.coder, kGroupA);
    }
    decodePlane(plane, terms, band.progress, range, 1);
    if (band.shape.threeComponents) {
        if (analyse) band.side.receive(band.coder, kGroupB);
        decodePlane(plane, terms, band.progress, range, 0);
        if (analyse) band.side.receive(band.coder, kGroupC);
        decodePlane(plane, terms, band.progress, range, 2);
    }
}

}  // namespace plux
