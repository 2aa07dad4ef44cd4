// The common base of every component that codes through the range coder: the
// adaptive models and the image codec. One life cycle for all of them:
// construct with the component's own parameters (no coder known, nothing
// allocated), start on a coder in a direction, code, finish (which releases
// what start allocated), destroy. A component started with direction 1 only
// encodes, one started with 0 only decodes.
//
// The classes are templates over the coder so that tests can drive a model
// through a coder that records its calls; the program uses the aliases.
#pragma once

#include "coding/arith.h"

namespace plux {

inline constexpr int kDecompress = 0;
inline constexpr int kCompress = 1;

template <class Coder>
class BasicCompress {
public:
    virtual ~BasicCompress() = default;

    // Records the coder and the direction. A derived start resets its own
    // statistics and calls this one.
    virtual int start(Coder* coderToUse, int codingDirection) {
        direction = codingDirection;
        coder = coderToUse;
        return 0;
    }
    virtual int finish() { return 0; }
    virtual int flush() { return 0; }

    // Operations of the component interface shared with the rest of the
    // family; no component of this program codes blocks or attaches buffers.
    virtual int codeBlock(unsigned char* /*bytes*/, int /*length*/) { return 0; }
    virtual void attachBuffer(void* /*buffer*/) {}
    virtual int reservedOperation() { return 0; }

    int direction = kDecompress;
    Coder* coder = nullptr;  // borrowed
};

// A component fed (while compressing) and drained (while decompressing) one
// value at a time.
template <class Coder>
class BasicStreamCompress : public BasicCompress<Coder> {
public:
    virtual int put(int value) = 0;
    virtual int get(int* value) = 0;
};

using Compress = BasicCompress<ArithCoder>;
using StreamCompress = BasicStreamCompress<ArithCoder>;

}  // namespace plux
