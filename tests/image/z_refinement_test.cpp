// Mode z's NLMS refinement at inputs far beyond any image's: its step's
// divisor passes 64 bits there (a fuzzed source found it), and the step must
// come out as the truncated quotient, 0, not as an overflow.
#include <gtest/gtest.h>

#include "image/z_refinement.h"

namespace plux {
namespace {

TEST(ZRefinement, HugeInputsGiveAZeroStepNotAnOverflow) {
    ZRefinement refinement;
    refinement.allocate(4);
    int inputs[kRefinementInputs];
    for (int& input : inputs) input = 1035071;
    const int first = refinement.predict(0, 1, 1, 0, inputs);
    refinement.update(1000000);  // an error of a million against the energy of the inputs
    EXPECT_EQ(refinement.predict(0, 2, 1, 0, inputs), first);  // the weights did not move
}

}  // namespace
}  // namespace plux
