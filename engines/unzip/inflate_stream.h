#pragma once
// Streaming raw-deflate decoders for entries too large to hold whole. Two
// back ends with one interface: ISA-L's inflate (the faster one, measured in
// bench/unzip) and zlib's (the fallback when ISA-L is not built in).
// Both are decoders of the shared interface, like those of the other methods.
#include <cstddef>
#include <memory>

#include "engines/common/decoders/stream_decoder.h"

namespace kiv::unzip {

using StreamInflater = kiv::engine::StreamDecoder;

enum class InflateBackend { Isal, Zlib };

// The most memory one inflater takes, either back end: its state and
// deflate's 32 KiB window.
constexpr size_t kInflaterMemory = 256u << 10;

// The preferred back end of this build.
InflateBackend DefaultInflateBackend();
// A decoder of that back end; Zlib when ISA-L is not built in. Null when out
// of memory.
std::unique_ptr<StreamInflater> MakeStreamInflater(
    InflateBackend backend = DefaultInflateBackend());

}  // namespace kiv::unzip
