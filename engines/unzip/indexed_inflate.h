#pragma once
// Inflates a deflated entry that carries our chunk index (see
// engines/common/chunk_index.h) with its pieces in parallel on a worker pool,
// each written to the output at its own offset. Every piece is proven to be
// what the whole stream says at that place before its output counts: it must
// decode alone (no reference back into an earlier piece), to exactly its
// length, and its blocks must end exactly where the next piece starts, with
// no final block before the last piece (ISA-L reports where it stopped; a
// build without it walks the blocks first). The entry's CRC-32 is combined
// from the pieces' and checked as for any entry. Anything short of that
// leaves the output to the sequential decoder.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engines/common/chunk_index.h"
#include "engines/common/thread_pool.h"
#include "engines/unzip/archive_reader.h"

namespace kiv::unzip {

class ContentSink;

struct IndexedOutcome {
    enum class Kind {
        Done,         // the content is in the sink, its size and CRC-32 right
        Sequential,   // the index did not hold: drop the sink's content, decode in one stream
        WriteFailed,  // the sink refused a piece: `writeError`
        Cancelled,    // the job ended meanwhile
    };
    Kind kind = Kind::Sequential;
    int writeError = 0;  // errno value
};

struct IndexedRequest {
    const ArchiveFile *file = nullptr;
    const ArchiveEntry *entry = nullptr;  // deflated, not encrypted
    uint64_t dataOffset = 0;              // where its compressed data starts
    const std::vector<kiv::engine::ChunkPiece> *pieces = nullptr;
    kiv::engine::ThreadPool *pool = nullptr;
    const std::atomic<bool> *abort = nullptr;
};

// `sink` must take positional writes (ContentSink::WriteAt); null only checks.
IndexedOutcome InflateIndexed(const IndexedRequest &request, ContentSink *sink);

// Whether spreading pieces over `workers` is expected to beat one stream.
// Decoding a piece alone (and proving it) costs about the CPU of decoding it
// in the stream, and the pieces' writes overlap their decoding, so any second
// worker pays (bench/bigentry), also on a busy machine.
bool ParallelInflatePays(unsigned workers);

}  // namespace kiv::unzip
