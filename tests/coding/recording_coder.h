// A stand-in for the range coder that records every coding step, so a model's
// coder calls can be compared with a table. Decoding steps are recorded in
// their encoder form (decode(c, f, t) as encode(c, f, t), a decoded bit as the
// binary decision that wrote it), and their answers come from a script: the
// calls an encoder recorded, or raw values for damaged-stream cases.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace plux::testing {

struct CoderCall {
    enum class Op { Encode, Binary, EvenBit };
    Op op;
    std::uint32_t a = 0, b = 0, c = 0;  // encode: cum, freq, total; binary: bit, count0, count1; even: bit

    static CoderCall encode(std::uint32_t cum, std::uint32_t freq, std::uint32_t total) {
        return {Op::Encode, cum, freq, total};
    }
    static CoderCall binary(std::uint32_t bit, std::uint32_t count0, std::uint32_t count1) {
        return {Op::Binary, bit, count0, count1};
    }
    static CoderCall evenBit(std::uint32_t bit) { return {Op::EvenBit, bit, 0, 0}; }

    bool operator==(const CoderCall&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CoderCall& call) {
    switch (call.op) {
    case CoderCall::Op::Encode: return out << "encode(" << call.a << ", " << call.b << ", " << call.c << ")";
    case CoderCall::Op::Binary: return out << "encodeBinary(" << call.a << ", " << call.b << ", " << call.c << ")";
    case CoderCall::Op::EvenBit: return out << "encodeEvenBit(" << call.a << ")";
    }
    return out;
}

class RecordingCoder {
public:
    RecordingCoder() = default;
    // A decoder whose answers reproduce the decisions of these encoder calls.
    explicit RecordingCoder(const std::vector<CoderCall>& encoderCalls) {
        for (const CoderCall& call : encoderCalls) answers.push_back(call.a);
    }

    void encode(std::uint32_t cum, std::uint32_t freq, std::uint32_t total) {
        calls.push_back(CoderCall::encode(cum, freq, total));
    }
    void encodeBinary(int bit, std::uint32_t count0, std::uint32_t count1) {
        calls.push_back(CoderCall::binary(bit != 0 ? 1 : 0, count0, count1));
    }
    void encodeEvenBit(int bit) { calls.push_back(CoderCall::evenBit(bit != 0 ? 1 : 0)); }

    std::uint32_t getFreq(std::uint32_t total) {
        lastTotal = total;
        return nextAnswer();
    }
    void decode(std::uint32_t cum, std::uint32_t freq, std::uint32_t total) { encode(cum, freq, total); }
    // Recorded with the total of the getFreq before it, as the range coder
    // uses that total.
    void decodeTrusted(std::uint32_t cum, std::uint32_t freq) { encode(cum, freq, lastTotal); }
    int decodeBinary(std::uint32_t count0, std::uint32_t count1) {
        const int bit = nextAnswer() != 0 ? 1 : 0;
        encodeBinary(bit, count0, count1);
        return bit;
    }
    int decodeBinaryThenGetFreq(std::uint32_t count0, std::uint32_t count1, std::uint32_t& target) {
        const int bit = decodeBinary(count0, count1);
        if (bit == 0) target = getFreq(count0);
        return bit;
    }
    int decodeEvenBit() {
        const int bit = nextAnswer() != 0 ? 1 : 0;
        encodeEvenBit(bit);
        return bit;
    }

    std::vector<CoderCall> takeCalls() {
        std::vector<CoderCall> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<CoderCall> calls;
    std::deque<std::uint32_t> answers;  // for getFreq, decodeBinary, decodeEvenBit in turn
    std::uint32_t lastTotal = 0;        // the total of the latest getFreq

private:
    std::uint32_t nextAnswer() {
        if (answers.empty()) throw std::logic_error("decoder asked for more than the script holds");
        const std::uint32_t value = answers.front();
        answers.pop_front();
        return value;
    }
};

}  // namespace plux::testing
