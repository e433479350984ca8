#include "engines/unzip/indexed_inflate.h"

#include <libdeflate.h>
#include <zlib.h>
#if KIVUNZIP_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <memory>
#include <semaphore>

#include "engines/common/crc32.h"
#include "engines/common/deflate_blocks.h"
#include "engines/unzip/entry_decoder.h"

namespace kiv::unzip {
namespace {

// Pieces in flight: packed plus unpacked bytes. Whole pieces are held, so
// this bounds the memory of the entry whatever its size.
constexpr size_t kIndexedBudget = 96u << 20;
struct PieceResult {
    bool valid = false;  // the piece decoded alone to exactly what the stream holds there
    bool cancelled = false;
    uint32_t crc = 0;
    int writeError = 0;
    uint64_t size = 0;
};

struct Piece {
    uint64_t packedAt, packedSize, at, size;
    bool last;
};

#if KIVUNZIP_HAVE_ISAL
// One ISA-L pass decodes the piece and proves it. Induction over the pieces:
// the stream's decoder is at a block start at the first byte of piece i (the
// first piece starts the stream). Decoding from there with an empty window
// (a reference before the piece's start is refused as an invalid lookback)
// gives the stream's own output for every block that lies inside the piece.
// Given exactly the piece, ISA-L stops when its input is gone: if by then it
// holds no unread bit, nothing half read in its header buffer, has seen no
// final block and waits for the next block's header, the piece's last block
// ended on its last bit, so piece i + 1 starts on a block start again. The
// last piece must instead finish the final block, leaving only the padding
// bits of its last byte. One spare byte of room behind the output must stay
// empty, so the piece decodes to exactly its length.
bool DecodePiece(uint8_t *in, size_t inSize, uint8_t *out, size_t size, bool last, uint32_t &crc) {
    thread_local std::unique_ptr<inflate_state> state(new inflate_state);
    inflate_state &s = *state;
    isal_inflate_init(&s);
    s.crc_flag = ISAL_GZIP_NO_HDR;  // CRC-32 of the output, no wrapper
    s.next_in = in;
    s.avail_in = uint32_t(inSize);
    s.next_out = out;
    s.avail_out = uint32_t(size);
    if (isal_inflate(&s) != ISAL_DECOMP_OK)
        return false;
    uint8_t spare[1];
    s.next_out = spare;
    s.avail_out = sizeof spare;
    if (isal_inflate(&s) != ISAL_DECOMP_OK || s.total_out != size || s.avail_in != 0 ||
        s.tmp_in_size != 0 || s.tmp_out_valid != s.tmp_out_processed)
        return false;
    const bool ends =
        last ? s.block_state == ISAL_BLOCK_FINISH && s.read_in_length < 8
             : !s.bfinal && s.read_in_length == 0 &&
                   (s.block_state == ISAL_BLOCK_NEW_HDR || s.block_state == ISAL_BLOCK_HDR);
    crc = s.crc;
    return ends;
}

constexpr size_t kInputSlack = 0;
#else
// A static final block holding only its end code: appended behind a
// non-final piece so that a whole-buffer decoder can finish it.
constexpr uint8_t kEmptyFinalBlock[2] = {0x03, 0x00};
constexpr size_t kInputSlack = sizeof kEmptyFinalBlock;

libdeflate_decompressor *PieceDecompressor() {
    struct Free {
        void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
    return d.get();
}

// Without a decoder that tells where it stopped, the piece's blocks are
// walked first: it must end exactly where the next starts, on the boundary
// after a non-final block, or (the last) with the final block in its last
// byte. libdeflate then decodes it alone; without a window a reference
// before the piece's start is refused. (Decoding alone is no proof of the
// end: a final block that starts inside the piece could run on through
// whatever bytes are appended to finish it.) `in` has kInputSlack bytes of
// room behind the piece.
bool DecodePiece(uint8_t *in, size_t inSize, uint8_t *out, size_t size, bool last, uint32_t &crc) {
    const kiv::engine::DeflateBlockWalk walk = kiv::engine::WalkDeflateBlocks(in, inSize);
    const bool ends = last ? walk.final && (walk.endBit + 7) / 8 == inSize
                           : !walk.final && walk.endBit == uint64_t(inSize) * 8;
    if (!walk.ok || !ends)
        return false;
    if (!last) {
        std::copy(std::begin(kEmptyFinalBlock), std::end(kEmptyFinalBlock), in + inSize);
        inSize += sizeof kEmptyFinalBlock;
    }
    libdeflate_decompressor *d = PieceDecompressor();
    if (!d)
        throw std::bad_alloc();
    size_t inUsed = 0, outUsed = 0;
    if (libdeflate_deflate_decompress_ex(d, in, inSize, out, size, &inUsed, &outUsed) !=
            LIBDEFLATE_SUCCESS ||
        inUsed != inSize || outUsed != size)
        return false;
    crc = kiv::engine::Crc32(0, out, size);
    return true;
}
#endif

// Writers let into the output file at once (see InflatePiece).
constexpr std::ptrdiff_t kWritersAtOnce = 2;
using WriterGate = std::counting_semaphore<kWritersAtOnce>;

class WriteTurn {
  public:
    explicit WriteTurn(WriterGate &gate) : gate_(gate) { gate_.acquire(); }
    ~WriteTurn() { gate_.release(); }
    WriteTurn(const WriteTurn &) = delete;
    WriteTurn &operator=(const WriteTurn &) = delete;

  private:
    WriterGate &gate_;
};

PieceResult InflatePiece(const IndexedRequest &rq, const Piece &p, ContentSink *sink,
                         WriterGate &writing) {
    PieceResult r;
    r.size = p.size;
    if (rq.abort && rq.abort->load(std::memory_order_relaxed)) {
        r.cancelled = true;
        return r;
    }
    const size_t packedSize = size_t(p.packedSize);
    std::unique_ptr<uint8_t[]> in(new uint8_t[packedSize + kInputSlack]);
    if (!rq.file->ReadAt(rq.dataOffset + p.packedAt, in.get(), packedSize))
        return r;  // the sequential decoder names the short read
    const size_t size = size_t(p.size);
    std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
    if (!DecodePiece(in.get(), packedSize, out.get(), size, p.last, r.crc))
        return r;
    r.valid = true;
    if (sink) {
        // Writers of one file queue on its lock in the kernel anyway, and
        // there they spin while they wait (a third of the entry's CPU with a
        // dozen workers). At most two go in: one writing, one ready to take
        // over at once; the others sleep here. The piece is still in this
        // worker's cache.
        WriteTurn turn(writing);
        r.writeError = sink->WriteAt(p.at, out.get(), size);
    }
    return r;
}

}  // namespace

bool ParallelInflatePays(unsigned workers) {
    constexpr unsigned kFewestWorkers = 2;
    return workers >= kFewestWorkers;
}

IndexedOutcome InflateIndexed(const IndexedRequest &rq, ContentSink *sink) {
    const auto &index = *rq.pieces;
    const ArchiveEntry &e = *rq.entry;
    IndexedOutcome outcome;
    kiv::engine::OrderedPipeline<PieceResult> pipe(*rq.pool, kIndexedBudget);
    uint32_t crc = 0;
    bool valid = true, cancelled = false;
    int writeError = 0;
    WriterGate writing(kWritersAtOnce);
    if (sink)
        sink->Reserve(e.uncompressedSize);
    auto take = [&] {
        const PieceResult r = pipe.Next();
        valid = valid && r.valid;
        cancelled = cancelled || r.cancelled;
        if (!writeError)
            writeError = r.writeError;
        crc = uint32_t(crc32_combine64(crc, r.crc, z_off64_t(r.size)));
    };
    for (size_t i = 0; i < index.size() && valid && !cancelled && !writeError; ++i) {
        const bool last = i + 1 == index.size();
        Piece p;
        p.packedAt = index[i].compressedOffset;
        p.packedSize = (last ? e.compressedSize : index[i + 1].compressedOffset) - p.packedAt;
        p.at = index[i].uncompressedOffset;
        p.size = (last ? e.uncompressedSize : index[i + 1].uncompressedOffset) - p.at;
        p.last = last;
        const size_t cost = size_t(p.packedSize + p.size);
        while (!pipe.CanSubmit(cost)) take();
        pipe.Submit(cost, [&rq, p, sink, &writing] { return InflatePiece(rq, p, sink, writing); });
    }
    while (!pipe.Empty()) take();
    if (cancelled) {
        outcome.kind = IndexedOutcome::Kind::Cancelled;
    } else if (writeError) {
        outcome.kind = IndexedOutcome::Kind::WriteFailed;
        outcome.writeError = writeError;
    } else if (valid && crc == e.crc32) {
        outcome.kind = IndexedOutcome::Kind::Done;
    }
    // Otherwise Sequential: a damaged entry gets the one-stream decoder's
    // verdict (and its error text) rather than ours.
    return outcome;
}

}  // namespace kiv::unzip
