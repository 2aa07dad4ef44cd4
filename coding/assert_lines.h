// Every internal check of the entropy coders, with the line value and source
// name its "Assert failed (line:%0, file:'%1') - %2." message quotes. The
// values of the first group are part of the program's documented messages;
// the damaged-stream values were chosen to be distinct from them.
#pragma once

namespace plux::assert_line {

// Caller errors on the encoding side (and an impossible interval in decode).
inline constexpr int kArithEncodeRange = 192;   // "arith": encode interval check
inline constexpr int kArithDecodeRange = 205;   // "arith": decode interval check
inline constexpr int kOrder0Symbol = 154;       // "order0": symbol above maxSymbol
inline constexpr int kLaplaceShift = 27;        // "laplace": shift above 10
inline constexpr int kLaplaceSymbol = 103;      // "laplace": quotient too large

// "Damaged compressed data": a decoder met a value that no encoder writes.
inline constexpr int kOrder0DamagedKnown = 160;     // known symbol: target outside its total
inline constexpr int kOrder0DamagedNew = 161;       // new symbol: rank outside the candidates
inline constexpr int kOrder0DamagedImplied = 162;   // implied symbol above maxSymbol
inline constexpr int kLaplaceDamagedLowBits = 120;  // low magnitude bits outside 2^shift
inline constexpr int kLaplaceDamagedEscape = 121;   // escaped quotient outside its range

}  // namespace plux::assert_line
