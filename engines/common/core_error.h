#pragma once
// How the shared ZIP core fails: a result value with a code and a text for
// the user, never an exception. Each engine maps the code to its own status
// numbers where it reports to its host (the one place that knows them).
#include <cstdint>
#include <string>
#include <utility>

namespace kiv::engine {

enum class CoreError : uint8_t {
    None = 0,
    NotAnArchive,  // no end of central directory record: the file is no ZIP archive
    Damaged,       // the records contradict each other or the file's size
    Truncated,     // a record lies beyond the end of the file, or could not be read
    MultiPart,     // the archive is split over several files
    TooLarge,      // the central directory is larger than the engines hold in memory
};

struct CoreStatus {
    CoreError code = CoreError::None;
    std::string text;  // what is wrong, without the archive's name

    bool ok() const { return code == CoreError::None; }
};

inline CoreStatus CoreFailure(CoreError code, std::string text) {
    return CoreStatus{code, std::move(text)};
}

}  // namespace kiv::engine
