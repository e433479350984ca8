#include "engines/unzip/indexed_inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engines/common/crc32.h"
#include "engines/common/deflate_blocks.h"
#include "engines/unzip/entry_decoder.h"

namespace kiv::unzip {
namespace {

// Pieces in flight: packed plus unpacked bytes. Whole pieces are held, so
// this bounds the memory of the entry whatever its size.
constexpr size_t kIndexedBudget = 96u << 20;
// A static final block holding only its end code: appended behind a
// non-final piece so that a whole-buffer decoder can finish it.
constexpr uint8_t kEmptyFinalBlock[2] = {0x03, 0x00};

struct PieceResult {
    bool valid = false;  // the piece decoded alone to exactly what the stream holds there
    bool cancelled = false;
    int writeError = 0;
    uint32_t crc = 0;
    uint64_t size = 0;
};

struct Piece {
    uint64_t packedAt, packedSize, at, size;
    bool last;
};

libdeflate_decompressor *PieceDecompressor() {
    struct Free {
        void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
    };
    thread_local std::unique_ptr<libdeflate_decompressor, Free> d(libdeflate_alloc_decompressor());
    return d.get();
}

PieceResult InflatePiece(const IndexedRequest &rq, const Piece &p, ContentSink *sink) {
    PieceResult r;
    r.size = p.size;
    if (rq.abort && rq.abort->load(std::memory_order_relaxed)) {
        r.cancelled = true;
        return r;
    }
    const size_t packedSize = size_t(p.packedSize);
    std::unique_ptr<uint8_t[]> in(new uint8_t[packedSize + sizeof kEmptyFinalBlock]);
    if (!rq.file->ReadAt(rq.dataOffset + p.packedAt, in.get(), packedSize))
        return r;  // the sequential decoder names the short read
    // The piece must end exactly where the next starts: on the boundary
    // after a non-final block, or (the last) with the final block in its
    // last byte.
    const kiv::engine::DeflateBlockWalk walk = kiv::engine::WalkDeflateBlocks(in.get(), packedSize);
    const bool ends = p.last ? walk.final && (walk.endBit + 7) / 8 == p.packedSize
                             : !walk.final && walk.endBit == p.packedSize * 8;
    if (!walk.ok || !ends)
        return r;
    size_t inSize = packedSize;
    if (!p.last) {
        std::copy(std::begin(kEmptyFinalBlock), std::end(kEmptyFinalBlock), in.get() + packedSize);
        inSize += sizeof kEmptyFinalBlock;
    }
    libdeflate_decompressor *d = PieceDecompressor();
    if (!d)
        throw std::bad_alloc();
    const size_t size = size_t(p.size);
    std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
    size_t inUsed = 0, outUsed = 0;
    // Without a window a reference before the piece's start is refused.
    if (libdeflate_deflate_decompress_ex(d, in.get(), inSize, out.get(), size, &inUsed, &outUsed) !=
            LIBDEFLATE_SUCCESS ||
        inUsed != inSize || outUsed != size)
        return r;
    r.valid = true;
    r.crc = kiv::engine::Crc32(0, out.get(), size);
    if (sink)
        r.writeError = sink->WriteAt(p.at, out.get(), size);
    return r;
}

}  // namespace

bool ParallelInflatePays(unsigned workers) {
    constexpr unsigned kFewestWorkers = 4;
    if (workers < kFewestWorkers)
        return false;
    double load[1] = {0};
    if (getloadavg(load, 1) != 1)
        return true;  // no load figure: the workers are what we have
    const double idle = double(kiv::engine::ThreadPool::AvailableCpus()) - load[0];
    return idle >= double(kFewestWorkers);
}

IndexedOutcome InflateIndexed(const IndexedRequest &rq, ContentSink *sink) {
    const auto &index = *rq.pieces;
    const ArchiveEntry &e = *rq.entry;
    IndexedOutcome outcome;
    kiv::engine::OrderedPipeline<PieceResult> pipe(*rq.pool, kIndexedBudget);
    uint32_t crc = 0;
    bool valid = true, cancelled = false;
    int writeError = 0;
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
        pipe.Submit(cost, [&rq, p, sink] { return InflatePiece(rq, p, sink); });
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
