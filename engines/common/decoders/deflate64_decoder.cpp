// Deflate64 (method 9), which Windows' own compressed folders write for large
// files. No library of the system decodes it, so this is our own streaming
// inflater. It differs from deflate in three places only: a 64 KiB window,
// length code 285 meaning 3 + 16 extra bits (up to 65,538) instead of 258, and
// distance codes 30 and 31 (32,769 and 49,153, 14 extra bits each).
//
// Threat model: the input is hostile. Every code table is checked for
// over-subscription before use, every distance against the bytes produced,
// stored-block lengths against their complement, and memory is fixed
// (window ring, input buffer, tables) whatever the data says.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "engines/common/decoders/stream_decoder.h"

namespace kiv::engine {
namespace {

constexpr unsigned kMaxBits = 15;          // longest code
constexpr unsigned kFastBits = 10;         // codes this short are found by one lookup
constexpr size_t kWindow = 65536;          // farthest distance
constexpr size_t kMaxMatch = 65538;        // longest match (code 285)
constexpr size_t kRing = size_t(1) << 18;  // history plus output not yet taken
static_assert(kRing >= kWindow + kMaxMatch);
constexpr size_t kInBuffer = 64 * 1024;  // holds a whole block header and more

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr uint16_t kDistBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                    17,   25,   33,   49,    65,    97,    129,   193,
                                    257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                    4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which code-length code lengths are sent.
constexpr uint8_t kClenOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: a lookup table for short codes and the counts
// and sorted symbols for the rest, decoded one bit at a time.
class Huffman {
  public:
    // False when the lengths over-subscribe the code. Incomplete codes are
    // accepted (a block may use a single distance code); the unused codes
    // are refused when met.
    bool Build(const uint8_t *lengths, unsigned n) {
        count_.fill(0);
        for (unsigned i = 0; i < n; ++i) ++count_[lengths[i]];
        count_[0] = 0;
        int left = 1;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            left <<= 1;
            left -= count_[len];
            if (left < 0)
                return false;
        }
        std::array<uint16_t, kMaxBits + 2> offs{};
        for (unsigned len = 1; len <= kMaxBits; ++len)
            offs[len + 1] = uint16_t(offs[len] + count_[len]);
        for (unsigned i = 0; i < n; ++i)
            if (lengths[i])
                symbol_[offs[lengths[i]]++] = uint16_t(i);
        fast_.fill(0);
        // Canonical codes in order of length, then symbol; the table is
        // indexed by the code's bits as they arrive (reversed).
        unsigned code = 0, index = 0;
        for (unsigned len = 1; len <= kFastBits; ++len) {
            for (unsigned k = 0; k < count_[len]; ++k, ++code, ++index) {
                unsigned rev = 0;
                for (unsigned b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
                const uint16_t entry = uint16_t(symbol_[index] << 4 | len);
                for (unsigned fill = rev; fill < (1u << kFastBits); fill += 1u << len)
                    fast_[fill] = entry;
            }
            code <<= 1;
        }
        return true;
    }

    // Decodes one symbol from the low bits of `bits` (of which `have` are
    // real). Returns the symbol and sets `used`, or -1 when the bits do not
    // hold a whole code (need more input) and -2 for a code no symbol has.
    int Decode(uint64_t bits, unsigned have, unsigned &used) const {
        const uint16_t entry = fast_[bits & ((1u << kFastBits) - 1)];
        if (entry) {
            used = entry & 15u;
            return used <= have ? int(entry >> 4) : -1;
        }
        int code = 0, first = 0, index = 0;
        for (unsigned len = 1; len <= kMaxBits; ++len) {
            if (len > have)
                return -1;
            code |= int((bits >> (len - 1)) & 1u);
            const int count = count_[len];
            if (code - first < count) {
                used = len;
                return symbol_[index + (code - first)];
            }
            index += count;
            first += count;
            first <<= 1;
            code <<= 1;
        }
        return -2;
    }

  private:
    std::array<uint16_t, kMaxBits + 1> count_{};
    std::array<uint16_t, 288> symbol_{};
    std::array<uint16_t, 1u << kFastBits> fast_{};
};

class Deflate64Decoder final : public StreamDecoder {
  public:
    Deflate64Decoder() : ring_(new uint8_t[kRing]), in_(new uint8_t[kInBuffer]) {}

    Result Decode(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out, size_t outSize,
                  size_t &produced, bool) override {
        consumed = produced = 0;
        while (true) {
            Take(in, inSize, consumed);
            produced += Flush(out + produced, outSize - produced);
            if (state_ == State::Done)
                return wpos_ == rpos_ ? Result::End : Result::Ok;
            if (produced == outSize)
                return Result::Ok;
            // Decode until the ring has no room for another longest match
            // or the input runs out.
            Step s = Step::Progress;
            while (wpos_ - rpos_ <= kRing - kMaxMatch && state_ != State::Done) {
                s = Advance();
                if (s != Step::Progress)
                    break;
            }
            if (s == Step::Error)
                return Result::Error;
            if (s == Step::NeedInput && consumed == inSize) {
                produced += Flush(out + produced, outSize - produced);
                return Result::Ok;
            }
        }
    }

  private:
    enum class State { Header, Stored, Codes, Done };
    enum class Step { Progress, NeedInput, Error };

    // Moves as much caller input as fits into our buffer, keeping what is
    // not decoded yet.
    void Take(const uint8_t *in, size_t inSize, size_t &consumed) {
        if (consumed == inSize)
            return;
        if (inPos_ > 0) {
            memmove(in_.get(), in_.get() + inPos_, inEnd_ - inPos_);
            inEnd_ -= inPos_;
            inPos_ = 0;
        }
        const size_t n = std::min(inSize - consumed, kInBuffer - inEnd_);
        memcpy(in_.get() + inEnd_, in + consumed, n);
        inEnd_ += n;
        consumed += n;
    }

    size_t Flush(uint8_t *out, size_t room) {
        size_t done = 0;
        while (done < room && rpos_ < wpos_) {
            const size_t at = size_t(rpos_ & (kRing - 1));
            const size_t n = std::min({room - done, size_t(wpos_ - rpos_), kRing - at});
            memcpy(out + done, ring_.get() + at, n);
            done += n;
            rpos_ += n;
        }
        return done;
    }

    void Fill() {
        while (bitCount_ <= 56 && inPos_ < inEnd_) {
            bits_ |= uint64_t(in_[inPos_++]) << bitCount_;
            bitCount_ += 8;
        }
    }
    bool Need(unsigned n) {
        Fill();
        return bitCount_ >= n;
    }
    uint32_t Take(unsigned n) {
        const uint32_t v = uint32_t(bits_ & ((uint64_t(1) << n) - 1));
        bits_ >>= n;
        bitCount_ -= n;
        return v;
    }

    // The bit reader's position, to go back to when a unit (block header,
    // code tables, one symbol) is not wholly in the buffer yet.
    struct Mark {
        uint64_t bits;
        unsigned count;
        size_t pos;
    };
    Mark Save() const { return {bits_, bitCount_, inPos_}; }
    Step Restore(const Mark &m) {
        bits_ = m.bits;
        bitCount_ = m.count;
        inPos_ = m.pos;
        return Step::NeedInput;
    }
    Step Bad(const char *text) {
        Fail(text);
        return Step::Error;
    }

    Step Advance() {
        switch (state_) {
            case State::Header:
                return ReadHeader();
            case State::Stored:
                return CopyStored();
            case State::Codes:
                return DecodeSymbol();
            case State::Done:
                break;
        }
        return Step::Progress;
    }

    Step ReadHeader() {
        const Mark mark = Save();
        if (!Need(3))
            return Restore(mark);
        final_ = Take(1) != 0;
        const uint32_t type = Take(2);
        if (type == 0) {
            Take(bitCount_ & 7u);  // to the byte boundary
            if (!Need(32))
                return Restore(mark);
            const uint32_t len = Take(16), nlen = Take(16);
            if (len != (~nlen & 0xffffu))
                return Bad("bad Deflate64 data (stored block length)");
            storedLeft_ = len;
            state_ = State::Stored;
            return Step::Progress;
        }
        if (type == 1) {
            uint8_t lengths[288 + 32];
            std::fill(lengths, lengths + 144, 8);
            std::fill(lengths + 144, lengths + 256, 9);
            std::fill(lengths + 256, lengths + 280, 7);
            std::fill(lengths + 280, lengths + 288, 8);
            std::fill(lengths + 288, lengths + 320, 5);
            lit_.Build(lengths, 288);
            dist_.Build(lengths + 288, 32);
            state_ = State::Codes;
            return Step::Progress;
        }
        if (type == 2)
            return ReadDynamic(mark);
        return Bad("bad Deflate64 data (block type)");
    }

    Step ReadDynamic(const Mark &mark) {
        if (!Need(14))
            return Restore(mark);
        const unsigned nlit = Take(5) + 257, ndist = Take(5) + 1, nclen = Take(4) + 4;
        if (nlit > 286 + 2 || ndist > 32)
            return Bad("bad Deflate64 data (code counts)");
        uint8_t clen[19] = {};
        for (unsigned i = 0; i < nclen; ++i) {
            if (!Need(3))
                return Restore(mark);
            clen[kClenOrder[i]] = uint8_t(Take(3));
        }
        Huffman clenCode;
        if (!clenCode.Build(clen, 19))
            return Bad("bad Deflate64 data (code length code)");
        uint8_t lengths[288 + 32] = {};
        unsigned n = 0;
        while (n < nlit + ndist) {
            Fill();
            unsigned used = 0;
            const int sym = clenCode.Decode(bits_, bitCount_, used);
            if (sym == -1)
                return Restore(mark);
            if (sym < 0)
                return Bad("bad Deflate64 data (code lengths)");
            Take(used);
            if (sym < 16) {
                lengths[n++] = uint8_t(sym);
                continue;
            }
            unsigned repeat = 0;
            uint8_t value = 0;
            if (sym == 16) {
                if (n == 0)
                    return Bad("bad Deflate64 data (repeat without a length)");
                if (!Need(2))
                    return Restore(mark);
                value = lengths[n - 1];
                repeat = 3 + Take(2);
            } else if (sym == 17) {
                if (!Need(3))
                    return Restore(mark);
                repeat = 3 + Take(3);
            } else {
                if (!Need(7))
                    return Restore(mark);
                repeat = 11 + Take(7);
            }
            if (n + repeat > nlit + ndist)
                return Bad("bad Deflate64 data (code lengths overrun)");
            std::fill(lengths + n, lengths + n + repeat, value);
            n += repeat;
        }
        if (lengths[256] == 0)
            return Bad("bad Deflate64 data (no end-of-block code)");
        if (!lit_.Build(lengths, nlit) || !dist_.Build(lengths + nlit, ndist))
            return Bad("bad Deflate64 data (code lengths)");
        state_ = State::Codes;
        return Step::Progress;
    }

    Step CopyStored() {
        if (storedLeft_ == 0) {
            state_ = final_ ? State::Done : State::Header;
            return Step::Progress;
        }
        // Whole bytes still in the bit buffer come first.
        if (bitCount_ >= 8) {
            Put(uint8_t(Take(8)));
            --storedLeft_;
            return Step::Progress;
        }
        const size_t avail = inEnd_ - inPos_;
        if (avail == 0)
            return Step::NeedInput;
        const size_t room = kRing - size_t(wpos_ - rpos_);
        size_t n = std::min({storedLeft_, avail, room});
        while (n > 0) {
            const size_t at = size_t(wpos_ & (kRing - 1));
            const size_t piece = std::min(n, kRing - at);
            memcpy(ring_.get() + at, in_.get() + inPos_, piece);
            inPos_ += piece;
            wpos_ += piece;
            storedLeft_ -= piece;
            n -= piece;
        }
        return Step::Progress;
    }

    void Put(uint8_t byte) { ring_[size_t(wpos_++ & (kRing - 1))] = byte; }

    Step DecodeSymbol() {
        const Mark mark = Save();
        Fill();
        unsigned used = 0;
        const int sym = lit_.Decode(bits_, bitCount_, used);
        if (sym == -1)
            return Restore(mark);
        if (sym < 0)
            return Bad("bad Deflate64 data (literal/length code)");
        Take(used);
        if (sym < 256) {
            Put(uint8_t(sym));
            return Step::Progress;
        }
        if (sym == 256) {
            state_ = final_ ? State::Done : State::Header;
            return Step::Progress;
        }
        const unsigned li = unsigned(sym) - 257;
        if (li >= 29)
            return Bad("bad Deflate64 data (length code)");
        if (!Need(kLengthExtra[li]))
            return Restore(mark);
        const size_t length = kLengthBase[li] + Take(kLengthExtra[li]);
        Fill();
        const int dsym = dist_.Decode(bits_, bitCount_, used);
        if (dsym == -1)
            return Restore(mark);
        if (dsym < 0)
            return Bad("bad Deflate64 data (distance code)");
        Take(used);
        if (!Need(kDistExtra[dsym]))
            return Restore(mark);
        const size_t distance = kDistBase[dsym] + Take(kDistExtra[dsym]);
        if (distance > wpos_)
            return Bad("bad Deflate64 data (distance before the start)");
        Copy(distance, length);
        return Step::Progress;
    }

    void Copy(size_t distance, size_t length) {
        uint8_t *ring = ring_.get();
        size_t from = size_t((wpos_ - distance) & (kRing - 1));
        size_t to = size_t(wpos_ & (kRing - 1));
        wpos_ += length;
        if (distance >= length && from + length <= kRing && to + length <= kRing) {
            memcpy(ring + to, ring + from, length);
            return;
        }
        while (length--) {
            ring[to] = ring[from];
            to = (to + 1) & (kRing - 1);
            from = (from + 1) & (kRing - 1);
        }
    }

    std::unique_ptr<uint8_t[]> ring_;
    std::unique_ptr<uint8_t[]> in_;
    size_t inPos_ = 0, inEnd_ = 0;
    uint64_t bits_ = 0;
    unsigned bitCount_ = 0;
    uint64_t wpos_ = 0;  // bytes produced
    uint64_t rpos_ = 0;  // bytes handed out
    State state_ = State::Header;
    bool final_ = false;
    size_t storedLeft_ = 0;
    Huffman lit_, dist_;
};

}  // namespace

std::unique_ptr<StreamDecoder> MakeDeflate64Decoder() {
    return std::make_unique<Deflate64Decoder>();
}

}  // namespace kiv::engine
