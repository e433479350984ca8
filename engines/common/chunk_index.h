#pragma once
// The chunk index: an extra field of our own in the central header of a large
// deflated entry, saying where the entry's independently compressed chunks
// start, so that a reader can inflate them in parallel. The layout is
// documented in docs/extra-fields.md. Other readers skip the field, as they
// do every extra field they do not know.
//
// Field data (all little-endian):
//   u8  version         1
//   u8  flags           0 (no other value is defined; a reader ignores the field)
//   u32 count           number of pieces, at least 2
//   count x { u64 compressed offset, u64 uncompressed offset }
// Offsets count from the first byte of the entry's compressed data (after the
// local header) and from the first byte of its content. The first piece
// starts at 0, 0; each piece runs to the start of the next, the last to the
// end of the entry. Every piece starts on a deflate block boundary at a byte
// boundary, needs no window from the pieces before it, and every piece but
// the last ends with a non-final block.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::engine {

// Header ID of the field: "KV" in the file.
constexpr uint16_t kExtraChunkIndex = 0x564B;

constexpr uint8_t kChunkIndexVersion = 1;
// Pieces one field may hold: 16 bytes each keep it near 32 KiB, half of what
// a central header's extra fields may take. Writers merge chunks beyond that.
constexpr size_t kMaxIndexedPieces = 2048;
// A reader holds whole pieces in memory; larger ones mean the index is not ours.
constexpr uint64_t kMaxIndexedPieceSize = 64ull << 20;

struct ChunkPiece {
    uint64_t compressedOffset = 0;
    uint64_t uncompressedOffset = 0;
};

// Field data for the chunk starts (the first one at 0, 0), thinned to at most
// kMaxIndexedPieces by merging neighbours; empty when fewer than two pieces
// remain.
std::string EncodeChunkIndex(const std::vector<ChunkPiece> &starts);

// The pieces of a field's data, checked against the entry's sizes: offsets
// start at 0, grow strictly, stay inside the entry, and no piece is larger
// than kMaxIndexedPieceSize (packed or unpacked) or than deflate could
// expand. None when any of that fails: the entry is then read in one stream.
std::optional<std::vector<ChunkPiece>> DecodeChunkIndex(const uint8_t *data, size_t size,
                                                        uint64_t compressedSize,
                                                        uint64_t uncompressedSize);

}  // namespace kiv::engine
