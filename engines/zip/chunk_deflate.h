#pragma once
// Deflates one chunk of a large file on its own with libdeflate (no window
// from the chunk before), shaped so that the chunks of a file, joined in
// order, form one ordinary deflate stream: every chunk but the last ends on a
// byte boundary with an empty non-final stored block, as a sync flush would.
// Because no chunk refers back into another, a reader that knows where the
// chunks start can inflate them in parallel.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace kiv::zipengine {

class ChunkDeflater {
  public:
    // `level` 1 to 9, as for the rest of the engine.
    explicit ChunkDeflater(int level);

    // The compressed chunk. Throws std::bad_alloc when out of memory and
    // std::runtime_error when libdeflate's output cannot be reshaped (never
    // seen; the caller treats it as an internal error).
    std::string Deflate(const uint8_t *data, size_t size, bool last);

  private:
    struct Free {
        void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
    };
    std::unique_ptr<libdeflate_compressor, Free> compressor_;
};

// Compresses with one ChunkDeflater per calling thread and level, so that
// pool workers keep their compressor (about 1 MiB of state) between chunks.
std::string DeflateIndependentChunk(const uint8_t *data, size_t size, int level, bool last);

}  // namespace kiv::zipengine
