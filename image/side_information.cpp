// Side information of analysed mode, the decoder's half: before each plane,
// the class flags and coefficient changes of the predictor sets that serve
// it. The encoder's mirror is enc_side_information.cpp; their walks are the
// same loops, line for line.
//
// Changes are taken against previousCoefficients, the snapshot made at the
// start of the band. A set with a reference set sends its change less the
// reference's change (the planes' predictors move together), so the decoder
// adds the reference's change back. Only a class whose flag is 1 changes: a
// disabled class keeps its coefficients on both sides.
#include "image/side_information.h"

namespace plux {

using namespace side_information_detail;

void receiveSideInformation(ArithCoder& coder, LaplaceModel& coefficientModel, LinearPredictors& linear, int group) {
    const GroupLayout& layout = kGroups[group];
    for (int k = 0; k < kClassCount; ++k)
        for (int i = 0; i < layout.setCount; ++i) {
            const int bit = coder.decodeBinary(static_cast<std::uint32_t>(linear.flagCount0),
                                               static_cast<std::uint32_t>(linear.flagCount1));
            ++(bit ? linear.flagCount1 : linear.flagCount0);
            linear.classEnabled[layout.sets[i]][k] = bit;
        }

    // A class whose flag is 0 keeps its coefficients: its change is 0 on
    // both sides, whatever its reference set did.
    for (int t = 0; t < kTapCount; ++t)
        for (int k = 0; k < kClassCount; ++k)
            for (int i = 0; i < layout.setCount; ++i) {
                const int set = layout.sets[i];
                if (!linear.classEnabled[set][k]) continue;
                int received = 0;
                coefficientModel.get(&received);
                linear.coefficients[set][k][t] = wrappingAdd(reconstructionBase(linear, layout, i, k, t), received);
            }
}

}  // namespace plux
