#include "engines/zip/chunk_deflate.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "engines/common/deflate_blocks.h"

namespace kiv::zipengine {
namespace {

// Chunks wait in memory for their turn to be written: without the bound's
// slack a text chunk takes a fifth of the room.
std::string Compact(std::string &out) {
    out.shrink_to_fit();
    return std::move(out);
}

}  // namespace

ChunkDeflater::ChunkDeflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
    if (!compressor_)
        throw std::bad_alloc();
}

std::string ChunkDeflater::Deflate(const uint8_t *data, size_t size, bool last) {
    // Room for the data plus the empty stored block added below.
    std::string out(libdeflate_deflate_compress_bound(compressor_.get(), size) + 8, '\0');
    size_t n = libdeflate_deflate_compress(compressor_.get(), data, size, out.data(), out.size());
    if (n == 0)
        throw std::runtime_error("libdeflate output did not fit its bound");
    out.resize(n);
    if (last)
        return Compact(out);
    // libdeflate always ends with a final block. Find it, clear its BFINAL
    // bit, and follow it with an empty stored block (3 header bits, padding
    // to the byte, LEN 0, NLEN 0xFFFF) so that the next chunk starts on a
    // byte boundary of the same stream.
    const auto *bytes = reinterpret_cast<const uint8_t *>(out.data());
    kiv::engine::DeflateBlockWalk walk = kiv::engine::WalkDeflateBlocks(bytes, out.size());
    if (!walk.ok || !walk.final || (walk.endBit + 7) / 8 != out.size())
        throw std::runtime_error("libdeflate output has no final block at its end");
    out[walk.finalHeaderBit / 8] =
        char(uint8_t(out[walk.finalHeaderBit / 8]) & ~(1u << (walk.finalHeaderBit % 8)));
    const uint64_t freeBits = uint64_t(out.size()) * 8 - walk.endBit;
    const unsigned used = unsigned(walk.endBit % 8);
    if (used != 0)  // clear the padding: it becomes the stored block's header
        out.back() = char(uint8_t(out.back()) & ((1u << used) - 1));
    if (freeBits < 3)
        out.push_back('\0');
    out.append("\x00\x00\xff\xff", 4);
    return Compact(out);
}

std::string DeflateIndependentChunk(const uint8_t *data, size_t size, int level, bool last) {
    thread_local std::unique_ptr<ChunkDeflater> deflater;
    thread_local int deflaterLevel = -1;
    if (!deflater || deflaterLevel != level) {
        deflater = std::make_unique<ChunkDeflater>(level);
        deflaterLevel = level;
    }
    return deflater->Deflate(data, size, last);
}

}  // namespace kiv::zipengine
