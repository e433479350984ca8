#pragma once
// CRC-32 (the ZIP polynomial) computed by libdeflate, incrementally: start
// with 0 and feed the bytes in pieces of any size.
#include <libdeflate.h>

#include <cstddef>
#include <cstdint>

namespace kiv::engine {

// The CRC-32 of `crc`'s data followed by `size` bytes at `data`.
inline uint32_t Crc32(uint32_t crc, const void *data, size_t size) {
    return libdeflate_crc32(crc, data, size);
}

// Accumulates a CRC-32 over pieces.
class Crc32Accumulator {
  public:
    void Update(const void *data, size_t size) { crc_ = libdeflate_crc32(crc_, data, size); }
    uint32_t value() const { return crc_; }

  private:
    uint32_t crc_ = 0;
};

}  // namespace kiv::engine
