#pragma once
// Numbers shared by the settings store and its callers: the predefined roots
// and the value types, with the numeric values the store has always used, so
// stored data and callers keep meaning the same thing.
#include <cstdint>

namespace kiv::reg {

// Predefined roots, as 32-bit root keys.
inline constexpr int32_t kClassesRoot = static_cast<int32_t>(0x80000000u);   // file classes
inline constexpr int32_t kCurrentUser = static_cast<int32_t>(0x80000001u);   // per-user root
inline constexpr int32_t kLocalMachine = static_cast<int32_t>(0x80000002u);  // per-machine root

// Value types.
inline constexpr int32_t kTypeNone = 0;
inline constexpr int32_t kTypeString = 1;
inline constexpr int32_t kTypeExpandString = 2;  // text with %NAME% references
inline constexpr int32_t kTypeBinary = 3;
inline constexpr int32_t kTypeDword = 4;           // 32 bits, little-endian
inline constexpr int32_t kTypeDwordBigEndian = 5;  // 32 bits, big-endian
inline constexpr int32_t kTypeLink = 6;
inline constexpr int32_t kTypeMultiString = 7;  // NUL-separated texts, extra NUL at the end

// Access rights of an open key.
inline constexpr uint32_t kAccessQueryValue = 0x01;
inline constexpr uint32_t kAccessSetValue = 0x02;
inline constexpr uint32_t kAccessCreateSubKey = 0x04;
inline constexpr uint32_t kAccessEnumerateSubKeys = 0x08;
inline constexpr uint32_t kAccessNotify = 0x10;
inline constexpr uint32_t kAccessCreateLink = 0x20;
inline constexpr uint32_t kAccessAll = 0x3F;

// The longest key name, in bytes of its 8-bit form.
inline constexpr int kMaxKeyNameBytes = 255;

}  // namespace kiv::reg
