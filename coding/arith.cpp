/*
 * Supplies the coder's fixed failure messages and hands them, with the caller's line, to
 * assertFailed, which must not return.
 */
#include "coding/arith.h"

#include "coding/assert_lines.h"
#include "fileio/errors.h"

namespace plux {

void raiseArithRangeError(int line) {
    assertFailed(line, "arith", "Arith coding range error!");
}

void raiseDamagedData(int line, const char* sourceName) {
    assertFailed(line, sourceName, "Damaged compressed data");
}

}  // namespace plux
