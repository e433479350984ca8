#include "engines/common/deflate_blocks.h"

#include <endian.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kiv::engine {
namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitLenSymbols = 288;
constexpr unsigned kEndOfBlock = 256;

// What a decoded code means for the walk, kept in its table entry so that
// the loop over symbols needs no further lookups.
constexpr uint32_t kSubtable = 1u << 31;  // entry points to a second-level table
constexpr uint32_t kLiteral = 1u << 30;   // literal byte (or code length symbol)
constexpr uint32_t kMatch = 1u << 29;     // length symbol, or a usable distance
constexpr uint32_t kEnd = 1u << 28;       // end of block

// A two-level Huffman decode table. The first level is indexed by the next
// (up to) 10 bits of the stream; codes longer than that continue in a
// subtable of the slot their first 10 bits select. An entry is
//   kind flags | symbol << 8 | bits      bits: the code's length plus the
//                                         extra bits that follow it
//   kSubtable | offset << 8 | bits       a subtable indexed by the next `bits`
// and 0 where no code of the set begins. Small first levels keep the walk
// in the processor's nearest cache.
class DecodeTable {
  public:
    // `kind(symbol, extraBits)` gives a symbol's flags and its extra bits.
    // False for an over-subscribed set. An incomplete one is kept: its
    // missing codes read as 0 and fail the walk only if the stream uses them.
    template <class Kind>
    bool Build(const uint8_t *lengths, unsigned count, Kind kind) {
        unsigned perLength[kMaxCodeBits + 1] = {};
        unsigned longest = 0;
        for (unsigned s = 0; s < count; ++s) {
            ++perLength[lengths[s]];
            longest = std::max<unsigned>(longest, lengths[s]);
        }
        perLength[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
            left = left * 2 - int(perLength[len]);
            if (left < 0)
                return false;
        }
        first_ = std::clamp(longest, 1u, kFirstBits);
        const unsigned subBits = longest > kFirstBits ? longest - kFirstBits : 0;
        std::fill_n(entries_.begin(), size_t(1) << first_, 0u);
        size_t next = size_t(1) << first_;  // where the next subtable goes
        unsigned code[kMaxCodeBits + 2] = {};
        for (unsigned len = 1, c = 0; len <= kMaxCodeBits; ++len) {
            c = (c + perLength[len - 1]) << 1;
            code[len] = c;
        }
        for (unsigned s = 0; s < count; ++s) {
            const unsigned len = lengths[s];
            if (len == 0)
                continue;
            // Codes are sent most significant bit first into a stream read
            // from the least significant bit: index the table reversed.
            const unsigned c = code[len]++;
            unsigned reversed = 0;
            for (unsigned i = 0; i < len; ++i) reversed |= ((c >> i) & 1u) << (len - 1 - i);
            unsigned extra = 0;
            const uint32_t flags = kind(s, extra);
            const uint32_t entry = flags | (s << 8) | (len + extra);
            if (len <= first_) {
                for (size_t i = reversed; i < (size_t(1) << first_); i += size_t(1) << len)
                    entries_[i] = entry;
                continue;
            }
            uint32_t &slot = entries_[reversed & ((1u << first_) - 1)];
            if (!(slot & kSubtable)) {
                slot = kSubtable | uint32_t(next << 8) | subBits;
                std::fill_n(entries_.begin() + ptrdiff_t(next), size_t(1) << subBits, 0u);
                next += size_t(1) << subBits;
            }
            const size_t base = (slot >> 8) & 0xFFFF;
            for (size_t i = reversed >> first_; i < (size_t(1) << subBits);
                 i += size_t(1) << (len - first_))
                entries_[base + i] = entry;
        }
        return true;
    }

    // The entry for the code at the start of `bits`, or 0.
    uint32_t Lookup(uint64_t bits) const {
        uint32_t e = entries_[bits & ((1u << first_) - 1)];
        if (e & kSubtable)
            e = entries_[((e >> 8) & 0xFFFF) + ((bits >> first_) & ((1u << (e & 0xFF)) - 1))];
        return e;
    }

  private:
    static constexpr unsigned kFirstBits = 10;
    unsigned first_ = 1;
    // The first level, then at most one subtable of 2^5 per first-level slot.
    std::array<uint32_t, (1u << kFirstBits) * (1 + (1u << (kMaxCodeBits - kFirstBits)))> entries_{};
};

// Reads bits from the least significant end of a 64-bit buffer, refilled a
// word at a time. Past the end it feeds zeros and counts them: a walk that
// ends beyond the data fails.
class BitReader {
  public:
    BitReader(const uint8_t *data, size_t size) : begin_(data), next_(data), end_(data + size) {}

    // Makes at least 56 bits available.
    void Refill() {
        if (end_ - next_ >= 8) {
            uint64_t word;
            std::memcpy(&word, next_, 8);
            buf_ |= le64toh(word) << avail_;
            next_ += (63 - avail_) >> 3;
            avail_ |= 56;
            return;
        }
        while (avail_ <= 56) {
            if (next_ < end_)
                buf_ |= uint64_t(*next_++) << avail_;
            else
                ++past_;
            avail_ += 8;
        }
    }
    uint64_t bits() const { return buf_; }
    unsigned avail() const { return avail_; }
    void Drop(unsigned n) {
        buf_ >>= n;
        avail_ -= n;
    }
    uint32_t Take(unsigned n) {  // n <= 32
        if (avail_ < n)
            Refill();
        const auto v = uint32_t(buf_ & ((uint64_t(1) << n) - 1));
        Drop(n);
        return v;
    }
    // Bits consumed so far, counted from data[0].
    uint64_t pos() const { return (uint64_t(next_ - begin_) + past_) * 8 - avail_; }
    uint64_t limit() const { return uint64_t(end_ - begin_) * 8; }
    bool Overrun() const { return pos() > limit(); }
    // Runs far past the end: only zeros are left to read.
    bool Exhausted() const { return past_ > 16; }
    // Byte-aligned access for stored blocks: the buffer is emptied first.
    void AlignToByte() { Drop(avail_ & 7); }
    bool SkipBytes(uint64_t n, const uint8_t *&at) {
        // Unread whole bytes in the buffer go back to the stream.
        const uint64_t p = pos();
        buf_ = 0;
        avail_ = 0;
        if (p / 8 + n > uint64_t(end_ - begin_))
            return false;
        past_ = 0;
        at = begin_ + p / 8;
        next_ = at + n;
        return true;
    }

  private:
    const uint8_t *begin_, *next_, *end_;
    uint64_t buf_ = 0;
    unsigned avail_ = 0;
    uint64_t past_ = 0;
};

// Literal/length symbols: 0-255 literals, 256 the end, 257-285 lengths with
// their extra bits; 286 and 287 take part in the code but never occur.
uint32_t LitLenKind(unsigned symbol, unsigned &extra) {
    if (symbol < kEndOfBlock)
        return kLiteral;
    if (symbol == kEndOfBlock)
        return kEnd;
    if (symbol > 285)
        return 0;
    extra = symbol < 265 || symbol == 285 ? 0 : (symbol - 261) / 4;
    return kMatch;
}

// Distance symbols 0-29 with their extra bits; 30 and 31 never occur.
uint32_t DistanceKind(unsigned symbol, unsigned &extra) {
    if (symbol > 29)
        return 0;
    extra = symbol < 4 ? 0 : symbol / 2 - 1;
    return kMatch;
}

uint32_t CodeLengthKind(unsigned, unsigned &) {
    return kLiteral;
}

struct Walker {
    DecodeTable litlen, distance, lengthCodes;

    bool FixedTables() {
        uint8_t lengths[kLitLenSymbols + 32];
        for (unsigned s = 0; s < kLitLenSymbols; ++s)
            lengths[s] = s < 144 ? 8 : (s < 256 ? 9 : (s < 280 ? 7 : 8));
        for (unsigned s = 0; s < 32; ++s) lengths[kLitLenSymbols + s] = 5;
        return litlen.Build(lengths, kLitLenSymbols, LitLenKind) &&
               distance.Build(lengths + kLitLenSymbols, 32, DistanceKind);
    }

    bool DynamicTables(BitReader &in) {
        const unsigned nLitLen = in.Take(5) + 257;
        const unsigned nDistance = in.Take(5) + 1;
        const unsigned nLengthCodes = in.Take(4) + 4;
        if (nLitLen > 286 || nDistance > 30)
            return false;
        static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
        uint8_t codeLengths[19] = {};
        for (unsigned i = 0; i < nLengthCodes; ++i) codeLengths[kOrder[i]] = uint8_t(in.Take(3));
        if (!lengthCodes.Build(codeLengths, 19, CodeLengthKind))
            return false;
        uint8_t lengths[286 + 30] = {};
        const unsigned total = nLitLen + nDistance;
        unsigned i = 0;
        while (i < total) {
            in.Refill();
            if (in.Exhausted())
                return false;
            const uint32_t e = lengthCodes.Lookup(in.bits());
            if (e == 0)
                return false;
            in.Drop(e & 0xFF);
            const unsigned symbol = (e >> 8) & 0x1FF;
            if (symbol < 16) {
                lengths[i++] = uint8_t(symbol);
                continue;
            }
            unsigned repeat;
            uint8_t value = 0;
            if (symbol == 16) {
                if (i == 0)
                    return false;
                value = lengths[i - 1];
                repeat = 3 + in.Take(2);
            } else if (symbol == 17) {
                repeat = 3 + in.Take(3);
            } else {
                repeat = 11 + in.Take(7);
            }
            if (repeat > total - i)
                return false;
            for (unsigned k = 0; k < repeat; ++k) lengths[i++] = value;
        }
        if (lengths[kEndOfBlock] == 0)
            return false;  // a block must be able to end
        return litlen.Build(lengths, nLitLen, LitLenKind) &&
               distance.Build(lengths + nLitLen, nDistance, DistanceKind);
    }

    bool Symbols(BitReader &in) {
        for (;;) {
            // One symbol takes at most 15 + 5 + 15 + 13 = 48 bits.
            if (in.avail() < 48) {
                in.Refill();
                if (in.Exhausted())
                    return false;
            }
            uint32_t e = litlen.Lookup(in.bits());
            if (e & kLiteral) {
                // Literals come in runs: a second one fits the bits left.
                in.Drop(e & 0xFF);
                e = litlen.Lookup(in.bits());
                if (e & kLiteral)
                    in.Drop(e & 0xFF);
                continue;
            }
            if (e & kMatch) {
                const unsigned used = e & 0xFF;
                const uint32_t d = distance.Lookup(in.bits() >> used);
                if (!(d & kMatch))
                    return false;
                in.Drop(used + (d & 0xFF));
                continue;
            }
            if (!(e & kEnd))
                return false;
            in.Drop(e & 0xFF);
            return !in.Overrun();
        }
    }
};

}  // namespace

DeflateBlockWalk WalkDeflateBlocks(const uint8_t *data, size_t size) {
    DeflateBlockWalk walk;
    // The tables are large; one set per thread serves every walk it makes.
    thread_local Walker walker;
    BitReader in(data, size);
    while (in.pos() < in.limit()) {
        const uint64_t header = in.pos();
        const bool final = in.Take(1) != 0;
        const unsigned type = in.Take(2);
        if (type == 0) {
            in.AlignToByte();
            const uint8_t *p = nullptr;
            if (!in.SkipBytes(4, p))
                return walk;
            const unsigned len = p[0] | (p[1] << 8), nlen = p[2] | (p[3] << 8);
            if ((len ^ 0xFFFFu) != nlen || !in.SkipBytes(len, p))
                return walk;
        } else if (type == 3) {
            return walk;
        } else {
            if (type == 1 ? !walker.FixedTables() : !walker.DynamicTables(in))
                return walk;
            if (!walker.Symbols(in))
                return walk;
        }
        walk.endBit = in.pos();
        if (final) {
            walk.final = true;
            walk.finalHeaderBit = header;
            break;
        }
    }
    walk.ok = true;
    return walk;
}

}  // namespace kiv::engine
