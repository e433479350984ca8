// Build tool: makes the control's combined file from its linked image and the
// engine libraries. The layout it writes:
//
//   image | payload 1 | 0 | payload 2 | 0 | ... | table | trailer
//
// Each table entry is the payload's 1-based position and size (32-bit signed
// little-endian), its name with a NUL, and four reserved zero bytes; the
// trailer, the last four bytes, holds the 1-based position of the first entry.
//
// Usage: append_payload OUTPUT IMAGE [NAME=FILE...]
// The output is written beside its final name and renamed into place only
// when complete, so a failed run never leaves a half-made control behind.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameBytes = 254;

struct Part {
    std::string name;
    fs::path file;
};

bool ReadWhole(const fs::path &path, std::string &bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void PutNumber(std::string &out, int64_t value) {
    const auto v = static_cast<uint32_t>(static_cast<int32_t>(value));
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

int Fail(const std::string &message) {
    std::cerr << "append_payload: " << message << '\n';
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3)
        return Fail("usage: append_payload OUTPUT IMAGE [NAME=FILE...]");
    const fs::path output = argv[1];
    std::vector<Part> parts;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
            return Fail("expected NAME=FILE, got '" + arg + "'");
        const std::string name = arg.substr(0, eq);
        // A reader stops at the first blank name, and the field holds at most
        // 254 bytes; refuse names it could not find again.
        if (name.size() > kMaxNameBytes)
            return Fail("name too long: " + name);
        if (name.find_first_not_of(' ') == std::string::npos)
            return Fail("blank name");
        if (name.find('\0') != std::string::npos)
            return Fail("NUL in name");
        parts.push_back({name, arg.substr(eq + 1)});
    }

    std::string container;
    if (!ReadWhole(argv[2], container))
        return Fail(std::string("cannot read ") + argv[2]);

    std::string table;
    for (const Part &part : parts) {
        std::string bytes;
        if (!ReadWhole(part.file, bytes))
            return Fail("cannot read " + part.file.string());
        // A zero size would end the reader's scan.
        if (bytes.empty())
            return Fail("empty payload " + part.file.string());
        const int64_t position = static_cast<int64_t>(container.size()) + 1;
        PutNumber(table, position);
        PutNumber(table, static_cast<int64_t>(bytes.size()));
        table += part.name;
        table.push_back('\0');
        table.append(4, '\0');
        container += bytes;
        container.push_back('\0');
    }
    // Without payloads the trailer says "no table".
    const int64_t tablePosition = parts.empty() ? 0 : static_cast<int64_t>(container.size()) + 1;
    container += table;
    PutNumber(container, tablePosition);
    if (container.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return Fail("container larger than 32-bit positions allow");

    fs::path temp = output;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(container.data(), static_cast<std::streamsize>(container.size()));
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return Fail("cannot write " + temp.string());
        }
    }
    std::error_code ec;
    fs::permissions(temp,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    fs::rename(temp, output, ec);
    if (ec) {
        fs::remove(temp, ec);
        return Fail("cannot rename into " + output.string());
    }
    return 0;
}
