#pragma once
// Helpers of the payload tests: containers made byte by byte, and a scratch
// pair of control folder and system folder that the module-wide values point at.
#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/control_globals.h"
#include "test_support.h"

namespace paytest {

namespace fs = std::filesystem;

// A 32-bit little-endian number as the container stores it.
inline std::string Le32(int64_t value) {
    const auto v = static_cast<uint32_t>(static_cast<int32_t>(value));
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    return out;
}

// One table entry: position, size, the name field as given (its NUL
// included), the four reserved bytes.
inline std::string Entry(int64_t position, int64_t size, const std::string &nameField) {
    return Le32(position) + Le32(size) + nameField + std::string(4, '\0');
}

inline std::string Entry(int64_t position, int64_t size, const char *name) {
    return Entry(position, size, std::string(name) + '\0');
}

inline QString Q(const fs::path &path) {
    return QString::fromStdString(path.string());
}

// The names of everything in a folder, sorted.
inline std::vector<std::string> Listing(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A control folder and a system folder below one scratch folder, with
// g_sControlFolder and g_sSystemFolder pointing at them.
class Folders {
  public:
    Folders() {
        fs::create_directory(control());
        fs::create_directory(system());
        ::chmod(system().c_str(), 0755);
        kiv::g_sControlFolder = Q(control()) + u'/';
        kiv::g_sSystemFolder = Q(system()) + u'/';
    }
    ~Folders() {
        kiv::g_sControlFolder.clear();
        kiv::g_sSystemFolder.clear();
    }
    fs::path control() const { return root_ / "control"; }
    fs::path system() const { return root_ / "system"; }
    fs::path container() const { return control() / "Kiv_ZipControl.ocx"; }
    const kivtest::TempDir &root() const { return root_; }

  private:
    kivtest::TempDir root_;
};

}  // namespace paytest
