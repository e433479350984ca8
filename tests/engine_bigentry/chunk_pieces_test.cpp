// The pieces of a large entry on their own: libdeflate chunks reshaped into
// one stream, the block walker that proves where blocks end, and the chunk
// index field's checks.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engines/common/chunk_index.h"
#include "engines/common/deflate_blocks.h"
#include "engines/common/zip_format.h"
#include "engines/zip/chunk_deflate.h"
#include "tests/support/test_support.h"

namespace {

// Overwrites 4 bytes of a built field or archive, little-endian.
void Patch32(std::string &bytes, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = char((v >> (8 * k)) & 0xFF);
}
using kiv::engine::ChunkPiece;

const uint8_t *Bytes(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}

// Raw inflate of a whole stream with zlib, an independent decoder; empty
// with ok false when zlib refuses it or finds bytes after its end.
std::string ZlibInflate(const std::string &packed, size_t expected, bool &ok) {
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    std::string out(expected + 1, '\0');
    z.next_in = const_cast<Bytef *>(Bytes(packed));
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    ok = inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_in == 0;
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

TEST(ChunkDeflate, ChunksJoinIntoOneStreamThatEndsOnlyAtTheLast) {
    struct Case {
        const char *name;
        std::string data;
        size_t chunk;
        int level;
    };
    std::string mixed = kivtest::TextLikeData(300000, 3) + kivtest::RandomData(200000, 4) +
                        std::string(100000, 'z');
    const std::vector<Case> cases = {
        {"text", kivtest::TextLikeData(1 << 20, 1), 200000, 6},
        {"random (stored blocks)", kivtest::RandomData(600000, 2), 150000, 6},
        {"mixed, level 1", mixed, 65536, 1},
        {"mixed, level 9", mixed, 250000, 9},
        {"runs of one byte", std::string(500000, 'a'), 100000, 6},
        {"one-byte chunks", "abcdefgh", 1, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string joined;
        for (size_t at = 0; at < c.data.size(); at += c.chunk) {
            const size_t n = std::min(c.chunk, c.data.size() - at);
            const bool last = at + n == c.data.size();
            const std::string piece =
                kiv::zipengine::DeflateIndependentChunk(Bytes(c.data) + at, n, c.level, last);
            const kiv::engine::DeflateBlockWalk walk =
                kiv::engine::WalkDeflateBlocks(Bytes(piece), piece.size());
            ASSERT_TRUE(walk.ok);
            if (last) {
                EXPECT_TRUE(walk.final);
                EXPECT_EQ((walk.endBit + 7) / 8, piece.size());
            } else {
                // A non-final piece ends on a block boundary at its last byte,
                // with the empty stored block of a sync flush.
                EXPECT_FALSE(walk.final);
                EXPECT_EQ(walk.endBit, piece.size() * 8);
                EXPECT_EQ(piece.substr(piece.size() - 4), std::string("\0\0\xff\xff", 4));
            }
            joined += piece;
        }
        bool ok = false;
        EXPECT_EQ(ZlibInflate(joined, c.data.size(), ok), c.data);
        EXPECT_TRUE(ok);
    }
}

TEST(DeflateBlockWalk, RefusesWhatNoDecoderAccepts) {
    const std::string good = kiv::zipengine::DeflateIndependentChunk(
        Bytes(kivtest::TextLikeData(100000, 5)), 100000, 6, true);
    struct Case {
        const char *name;
        std::string data;
    };
    std::string reserved = good;
    reserved[0] = char(uint8_t(reserved[0]) | 0x06);  // block type 3
    const std::vector<Case> cases = {
        {"cut short", good.substr(0, good.size() / 2)},
        {"last byte missing", good.substr(0, good.size() - 1)},
        {"reserved block type", reserved},
        {"stored length without its complement", std::string("\x01\x05\x00\x05\x00hello", 10)},
        {"stored block longer than the data", std::string("\x01\x05\x00\xfa\xffhel", 8)},
        {"only zeros", std::string(64, '\0')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto walk = kiv::engine::WalkDeflateBlocks(Bytes(c.data), c.data.size());
        EXPECT_FALSE(walk.ok && walk.final);
    }
    const auto walk = kiv::engine::WalkDeflateBlocks(Bytes(good), good.size());
    EXPECT_TRUE(walk.ok && walk.final);
}

std::vector<ChunkPiece> Starts(size_t count, uint64_t packedStep, uint64_t step) {
    std::vector<ChunkPiece> starts;
    for (size_t i = 0; i < count; ++i) starts.push_back({i * packedStep, i * step});
    return starts;
}

TEST(ChunkIndex, RoundTripsAndThinsToWhatAHeaderHolds) {
    const auto starts = Starts(10, 1000, 4000);
    const std::string field = kiv::engine::EncodeChunkIndex(starts);
    const auto back = kiv::engine::DecodeChunkIndex(Bytes(field), field.size(), 10500, 41000);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), starts.size());
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ((*back)[i].compressedOffset, starts[i].compressedOffset);
        EXPECT_EQ((*back)[i].uncompressedOffset, starts[i].uncompressedOffset);
    }
    // 5,000 chunks of a 10 GB file: every third start is kept.
    const std::string thin = kiv::engine::EncodeChunkIndex(Starts(5000, 400000, 2000000));
    const auto few = kiv::engine::DecodeChunkIndex(Bytes(thin), thin.size(), 5000ull * 400000,
                                                   5000ull * 2000000);
    ASSERT_TRUE(few);
    EXPECT_EQ(few->size(), 1667u);
    EXPECT_EQ((*few)[1].uncompressedOffset, 3u * 2000000);
    EXPECT_LE(thin.size() + 4, 0xFFFFu / 2 + 64);
    EXPECT_TRUE(kiv::engine::EncodeChunkIndex(Starts(1, 0, 0)).empty());
}

TEST(ChunkIndex, RefusesAnIndexThatDoesNotFitTheEntry) {
    namespace zf = kiv::zipfmt;
    const uint64_t packed = 10500, size = 41000;
    auto field = [](std::vector<ChunkPiece> starts) {
        return kiv::engine::EncodeChunkIndex(starts);
    };
    const std::string good = field(Starts(10, 1000, 4000));
    std::string countTooHigh = good, countTooLow = good, badVersion = good, badFlags = good;
    Patch32(countTooHigh, 2, 11);
    Patch32(countTooLow, 2, 9);
    badVersion[0] = 2;
    badFlags[1] = 1;
    auto withPiece = [&](size_t i, uint64_t c, uint64_t u) {
        auto s = Starts(10, 1000, 4000);
        s[i] = {c, u};
        return field(s);
    };
    struct Case {
        const char *name;
        std::string data;
        uint64_t packed, size;
    };
    const std::vector<Case> cases = {
        {"count above the pieces present", countTooHigh, packed, size},
        {"count below the pieces present", countTooLow, packed, size},
        {"cut short", good.substr(0, good.size() - 3), packed, size},
        {"unknown version", badVersion, packed, size},
        {"unknown flags", badFlags, packed, size},
        {"first piece not at the start", withPiece(0, 5, 0), packed, size},
        {"packed offset beyond the data", withPiece(9, 20000, 36000), packed, size},
        {"offset beyond the content", withPiece(9, 9000, 50000), packed, size},
        {"last piece starts at the very end", withPiece(9, 10500, 36000), packed, size},
        {"overlapping pieces", withPiece(5, 3500, 20000), packed, size},
        {"an empty piece", withPiece(5, 4000, 20000), packed, size},
        {"pieces out of order", withPiece(5, 6500, 20000), packed, size},
        {"a piece larger than a reader holds", field(Starts(2, 100ull << 20, 100ull << 20)),
         300ull << 20, 300ull << 20},
        {"more content than deflate can make", field(Starts(2, 10, 100000)), 20, 200000},
        {"one piece", std::string("\x01\x00\x01\x00\x00\x00", 6) + std::string(16, '\0'), packed,
         size},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(kiv::engine::DecodeChunkIndex(Bytes(c.data), c.data.size(), c.packed, c.size));
    }
    EXPECT_TRUE(kiv::engine::DecodeChunkIndex(Bytes(good), good.size(), packed, size));
}

}  // namespace
