// PPMd (method 98) as ZIP stores it: variant I revision 1, after a 2-byte
// little-endian header. Bits 0-3: the model order - 1 (orders 2..16);
// bits 4-11: the model's memory in MiB - 1 (1..256 MiB); bits 12-15: what a
// full model does (0 restart, 1 cut off; 2, freeze, is not used by writers
// and is refused). The range-coded symbols follow; the entry's declared
// size ends them (writers may add an end mark, which is then not read).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engines/common/decoders/ppmd_model.h"
#include "engines/common/decoders/stream_decoder.h"

namespace kiv::engine {
namespace {

constexpr size_t kHeaderSize = 2;
// A symbol takes at most one range step per context order (with escapes)
// and a step reads at most a few bytes: decode only while this much input
// is at hand, or the input is all there.
constexpr size_t kSymbolMargin = 1024;
constexpr size_t kBufferSize = 64u << 10;
constexpr size_t kCapacity = 2 * kBufferSize + kSymbolMargin;
// A whole stream is read exactly to its end; a few bytes more are the most
// a writer's final flush can leave out. The decoder reads them as zeros:
// what it decodes from them is kept back until the declared size is
// reached within that slack, so damaged data never passes for content.
constexpr uint32_t kOverrunSlack = 8;
constexpr size_t kMaxHeld = 1u << 20;
constexpr size_t kMaxHeap = size_t(256) << 20;  // the header's largest
// Besides the model's heap: its tables, the input buffer and what is held.
constexpr size_t kFixedMemory = 256u << 10;

// The 2-byte header's fields.
struct Header {
    explicit Header(const uint8_t *b)
        : order((b[0] & 0x0F) + 1),
          memory(((((b[0] >> 4) | unsigned(b[1]) << 4) & 0xFF) + 1) << 20),
          restore(b[1] >> 4) {}
    // Why the decoder refuses it; empty when it does not.
    std::string Refusal() const {
        if (order < ppmd::kMinOrder)
            return "unsupported PPMd order " + std::to_string(order);
        if (restore > unsigned(ppmd::Restore::CutOff))
            return "unsupported PPMd restoration method " + std::to_string(restore);
        return {};
    }
    unsigned order;
    uint32_t memory;  // the model's heap
    unsigned restore;
};

class PpmdDecoder final : public StreamDecoder {
  public:
    explicit PpmdDecoder(uint64_t uncompressedSize) : size_(uncompressedSize) {
        buffer_.reserve(kCapacity);
    }

    Result Decode(const uint8_t *in, size_t inSize, size_t &consumed, uint8_t *out, size_t outSize,
                  size_t &produced, bool last) override {
        consumed = produced = 0;
        if (made_ == size_)
            return Drain(out, outSize, produced);
        for (;;) {
            consumed += Refill(in + consumed, inSize - consumed);
            const bool whole = last && consumed == inSize;
            if (!model_) {
                if (buffer_.size() < kHeaderSize + 4 && !whole)
                    return Result::Ok;
                if (Result r = Start(); r != Result::Ok)
                    return r;
            }
            ppmd::RangeDecoder &rc = model_->range();
            const uint8_t *end = buffer_.data() + buffer_.size();
            rc.SetInput(buffer_.data() + read_, end);
            bool starved = false;
            while (made_ < size_) {
                const bool sure = rc.overrun() == 0;  // every bit of the symbol was read
                if (sure && produced == outSize)
                    break;
                if (!whole && size_t(end - rc.position()) < kSymbolMargin) {
                    starved = true;
                    break;
                }
                const int symbol = model_->DecodeSymbol();
                if (symbol < 0) {
                    read_ = size_t(rc.position() - buffer_.data());
                    if (!sure)
                        return Fail("PPMd data ends early");
                    if (symbol == ppmd::Model::kEndMark)
                        return Result::End;  // short: the caller's size check names it
                    return Fail("bad PPMd data");
                }
                if (rc.overrun() > kOverrunSlack || held_.size() == kMaxHeld)
                    return Fail("PPMd data ends early");
                if (sure)
                    out[produced++] = uint8_t(symbol);
                else
                    held_.push_back(uint8_t(symbol));
                ++made_;
            }
            read_ = size_t(rc.position() - buffer_.data());
            if (made_ == size_)
                return Drain(out, outSize, produced);
            if (!starved || consumed == inSize)
                return Result::Ok;
        }
    }

  private:
    // After the declared size: what was kept back, as far as room allows.
    Result Drain(uint8_t *out, size_t outSize, size_t &produced) {
        const size_t n = std::min(outSize - produced, held_.size() - heldOut_);
        if (n != 0)
            std::memcpy(out + produced, held_.data() + heldOut_, n);
        produced += n;
        heldOut_ += n;
        return heldOut_ == held_.size() ? Result::End : Result::Ok;
    }

  private:
    // Moves the unread input to the front once a buffer's worth was read,
    // then appends what fits; returns the bytes taken.
    size_t Refill(const uint8_t *in, size_t inSize) {
        if (read_ >= kBufferSize) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + long(read_));
            read_ = 0;
        }
        const size_t take = std::min(inSize, kCapacity - buffer_.size());
        buffer_.insert(buffer_.end(), in, in + take);
        return take;
    }

    Result Start() {
        if (buffer_.size() < kHeaderSize)
            return Fail("PPMd data ends early");
        const Header h(buffer_.data());
        if (std::string refusal = h.Refusal(); !refusal.empty())
            return Fail(std::move(refusal));
        model_ = std::make_unique<ppmd::Model>(h.memory, h.order, ppmd::Restore(h.restore));
        ppmd::RangeDecoder &rc = model_->range();
        rc.SetInput(buffer_.data() + kHeaderSize, buffer_.data() + buffer_.size());
        if (!rc.Init())
            return Fail("bad PPMd data");
        read_ = size_t(rc.position() - buffer_.data());
        return Result::Ok;
    }

    uint64_t size_;
    uint64_t made_ = 0;
    std::unique_ptr<ppmd::Model> model_;
    std::vector<uint8_t> buffer_;  // input not decoded yet starts at read_
    size_t read_ = 0;
    std::vector<uint8_t> held_;  // decoded from past the input's end
    size_t heldOut_ = 0;
};

}  // namespace

// The heap the header declares: allocated whole (as untouched pages, which
// the model fills as it grows) before the first symbol.
size_t PpmdDecoderMemory(const DataHead &head) {
    if (!head.known)
        return kMaxHeap + kFixedMemory;
    if (head.size < kHeaderSize)
        return kFixedMemory;
    const Header h(head.bytes);
    return !h.Refusal().empty() ? kFixedMemory : h.memory + kFixedMemory;
}

std::unique_ptr<StreamDecoder> MakePpmdDecoder(uint64_t uncompressedSize) {
    return std::make_unique<PpmdDecoder>(uncompressedSize);
}

}  // namespace kiv::engine
