// Side information of analysed mode, the encoder's half: the class flags and
// coefficient changes of a group's fits, in the walk that
// side_information.cpp mirrors (enc_band_coder.cpp runs the fits).
#include <algorithm>
#include <cstdint>

#include "image/side_information.h"

namespace plux {

using namespace side_information_detail;

namespace {

// The largest magnitude coefficientModel can code (shift 6, escape 256).
constexpr std::int64_t kLargestChange = 131008;

}  // namespace

void sendSideInformation(ArithCoder& coder, LaplaceModel& coefficientModel, LinearPredictors& linear, int group) {
    const GroupLayout& layout = kGroups[group];
    for (int k = 0; k < kClassCount; ++k)
        for (int i = 0; i < layout.setCount; ++i) {
            const int bit = linear.classEnabled[layout.sets[i]][k] != 0 ? 1 : 0;
            coder.encodeBinary(bit, static_cast<std::uint32_t>(linear.flagCount0),
                               static_cast<std::uint32_t>(linear.flagCount1));
            ++(bit ? linear.flagCount1 : linear.flagCount0);
        }

    // The decoder's walk. A fitted coefficient may lie further from where
    // the decoder would put it than coefficientModel can say; then the
    // largest change towards it is sent, and the encoder keeps what the
    // decoder reconstructs, so that every later change (and the reference
    // change of the following sets) is taken from the same values.
    for (int t = 0; t < kTapCount; ++t)
        for (int k = 0; k < kClassCount; ++k)
            for (int i = 0; i < layout.setCount; ++i) {
                const int set = layout.sets[i];
                if (!linear.classEnabled[set][k]) continue;
                const std::int32_t base = reconstructionBase(linear, layout, i, k, t);
                const std::int64_t wanted =
                    static_cast<std::int64_t>(linear.coefficients[set][k][t]) - static_cast<std::int64_t>(base);
                const auto sent = static_cast<std::int32_t>(std::clamp(wanted, -kLargestChange, kLargestChange));
                coefficientModel.put(sent);
                linear.coefficients[set][k][t] = wrappingAdd(base, sent);
            }
}

}  // namespace plux
