// Side information of analysed mode: class flags and coefficient changes of
// each predictor group. Placeholder until the band analysis lands: with these
// empty bodies only the fixed predictors (analyse 0) produce valid streams.
#include "image/image_comp.h"

namespace plux {

void ImageComp::analyseAndSendGroup(int group) { (void)group; }

void ImageComp::receiveGroup(int group) { (void)group; }

}  // namespace plux
