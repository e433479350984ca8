#pragma once
// Walks the block structure of raw deflate data without producing output:
// block headers, Huffman tables and every symbol, so that the bit where each
// block starts and ends is known exactly. The zip engine uses it to turn a
// finished libdeflate stream into a non-final piece of a longer stream; the
// unzip engine uses it to prove that a piece of an indexed entry ends on the
// block boundary its index claims, so that decoding the piece alone equals
// decoding it as part of the whole stream.
//
// Safe on any input: every read is bounded by `size`, and codes that a
// decoder would refuse (over-subscribed, reserved symbols, missing
// end-of-block) make the walk fail. It is stricter than some decoders
// (incomplete codes are refused when a missing code is used), never looser.
#include <cstddef>
#include <cstdint>

namespace kiv::engine {

struct DeflateBlockWalk {
    bool ok = false;              // the data parsed as deflate blocks up to where the walk stopped
    bool final = false;           // the walk stopped after a block with BFINAL set
    uint64_t finalHeaderBit = 0;  // when `final`: the bit holding that block's BFINAL flag
    uint64_t endBit = 0;          // the bit just after the last block walked
};

// Walks blocks from bit 0 until a final block ends, or until a block ends
// exactly at the end of the data (bit 8 * size). Bits count from the least
// significant bit of data[0], as deflate packs them.
DeflateBlockWalk WalkDeflateBlocks(const uint8_t *data, size_t size);

}  // namespace kiv::engine
