// How the image decoder reports a stream that no encoder can have written:
// the run stops through the assertion error, naming the line that saw it, so
// no table is ever read outside its entries.
#pragma once

#include "coding/arith.h"

namespace plux {

[[noreturn]] inline void reportDamagedStream(int line) {
    raiseDamagedData(line, "image");
}

}  // namespace plux
