#include "engines/common/chunk_index.h"

#include "engines/common/zip_format.h"

namespace kiv::engine {
namespace zf = kiv::zipfmt;

namespace {
constexpr size_t kHeaderSize = 6;
constexpr size_t kPieceSize = 16;
// Deflate cannot expand data by more than about 1032:1.
constexpr uint64_t kMaxDeflateRatio = 1032;
}  // namespace

std::string EncodeChunkIndex(const std::vector<ChunkPiece> &starts) {
    const size_t step = (starts.size() + kMaxIndexedPieces - 1) / kMaxIndexedPieces;
    std::vector<ChunkPiece> kept;
    for (size_t i = 0; i < starts.size(); i += step ? step : 1) kept.push_back(starts[i]);
    if (kept.size() < 2)
        return {};
    std::string out;
    out.push_back(char(kChunkIndexVersion));
    out.push_back(0);
    zf::Put32(out, uint32_t(kept.size()));
    for (const ChunkPiece &p : kept) {
        zf::Put64(out, p.compressedOffset);
        zf::Put64(out, p.uncompressedOffset);
    }
    return out;
}

std::optional<std::vector<ChunkPiece>> DecodeChunkIndex(const uint8_t *data, size_t size,
                                                        uint64_t compressedSize,
                                                        uint64_t uncompressedSize) {
    if (size < kHeaderSize || data[0] != kChunkIndexVersion || data[1] != 0)
        return std::nullopt;
    const uint32_t count = zf::Get32(data + 2);
    if (count < 2 || count > kMaxIndexedPieces || size != kHeaderSize + size_t(count) * kPieceSize)
        return std::nullopt;
    std::vector<ChunkPiece> pieces(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *p = data + kHeaderSize + size_t(i) * kPieceSize;
        pieces[i] = {zf::Get64(p), zf::Get64(p + 8)};
    }
    if (pieces[0].compressedOffset != 0 || pieces[0].uncompressedOffset != 0)
        return std::nullopt;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t cEnd = i + 1 < count ? pieces[i + 1].compressedOffset : compressedSize;
        const uint64_t uEnd = i + 1 < count ? pieces[i + 1].uncompressedOffset : uncompressedSize;
        // Strictly growing, so pieces neither overlap nor are empty.
        if (cEnd <= pieces[i].compressedOffset || uEnd <= pieces[i].uncompressedOffset)
            return std::nullopt;
        const uint64_t cLen = cEnd - pieces[i].compressedOffset;
        const uint64_t uLen = uEnd - pieces[i].uncompressedOffset;
        if (cLen > kMaxIndexedPieceSize || uLen > kMaxIndexedPieceSize ||
            uLen > cLen * kMaxDeflateRatio)
            return std::nullopt;
    }
    // The loop's last step compared against the entry's sizes: nothing lies
    // beyond them.
    return pieces;
}

}  // namespace kiv::engine
