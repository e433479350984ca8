#pragma once
// Code page 437, the encoding of ZIP entry names that do not carry the UTF-8
// flag. Bytes below 0x80 are ASCII.
#include <string>
#include <string_view>

namespace kiv::engine {

// The UTF-8 form of CP437 bytes.
std::string Cp437ToUtf8(std::string_view cp437);

// True when every byte is below 0x80 (the name reads the same in both).
bool IsAscii(std::string_view text);

// True when the bytes form well-formed UTF-8 (no overlong forms or surrogates).
bool IsValidUtf8(std::string_view text);

}  // namespace kiv::engine
