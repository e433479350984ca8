#pragma once
// A stand-in zip engine for the bridge's tests: it records what the bridge
// hands it (entry point order, option record, file table, current folder) and
// plays a script of callbacks with chosen arguments, keeping what each
// callback answered. Built as its own kivzip.dll; the tests reach its state
// through FakeZip_State() in the same loaded copy.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct FakeZipStep {
    enum Kind { Print, Comment, Password, Service };
    Kind kind = Print;
    std::string text;     // Print: the bytes; Service: the name
    uint32_t length = 0;  // Print: the length argument; Service: the size argument
    int32_t size = 0;     // Password: the buffer size argument
    // Filled when the step ran.
    int32_t result = -1;
    std::string buffer;  // Comment/Password: the whole buffer afterwards, guard bytes included
};

// Bytes put around and into callback buffers before the call, so that
// writing past the allowed end shows.
inline constexpr char kFakeGuardByte = '\x5A';
inline constexpr size_t kFakeBufferSlack = 64;

struct FakeZipState {
    std::vector<std::string> calls;  // "ZpInit", "ZpSetOptions", "ZpArchive", "ZpGetOptions"
    bool callbacksComplete = false;  // all four callback slots were set

    // The option record as last handed to ZpSetOptions.
    std::optional<std::string> text0, rootFolder, text2;  // nullopt: null pointer
    std::array<int32_t, 28> flags{};                      // offsets 12 to 120, in order
    int level = 0;

    // ZpArchive's arguments.
    int32_t count = -1;
    std::optional<std::string> archivePath;
    std::vector<std::optional<std::string>> table;  // slots 0 to 1023
    std::string currentFolder;                      // at the time of ZpArchive

    std::vector<FakeZipStep> script;
    int32_t status = 0;
    std::function<void()> duringArchive;  // run after the script, inside ZpArchive

    void Reset() { *this = FakeZipState(); }
};

extern "C" FakeZipState *FakeZip_State();
