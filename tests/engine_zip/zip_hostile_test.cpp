// Jobs on existing archives whose records lie: the job either keeps every
// entry the archive holds or refuses it as damaged, leaving it unchanged.
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

// Writes an archive of `count` stored entries e0, e1, ... (each holding its
// own name) whose end record claims `claimed` entries. With `zip64Offset` a
// ZIP64 end record and locator in front of it carry that central directory
// offset instead of the true one.
void MakeArchive(const fs::path &path, int count, int claimed,
                 const std::string &zip64Offset = {}) {
    CommandResult r =
        RunPython(R"(
import struct, sys, zlib
path, n, claimed, z64 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
local = bytearray(); central = bytearray()
for i in range(n):
    name = ('e%d' % i).encode()
    crc = zlib.crc32(name)
    off = len(local)
    local += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, 0, 0, 0, 0x21, crc, len(name),
                         len(name), len(name), 0) + name + name
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, 0, 0, 0, 0x21, crc,
                           len(name), len(name), len(name), 0, 0, 0, 0, 0, off) + name
tail = b''
if z64:
    z64at = len(local) + len(central)
    tail += struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, claimed, claimed,
                        len(central), int(z64, 0))
    tail += struct.pack('<IIQI', 0x07064b50, 0, z64at, 1)
    eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
else:
    eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, claimed & 0xFFFF, claimed & 0xFFFF,
                       len(central), len(local), 0)
open(path, 'wb').write(local + central + tail + eocd)
)",
                  {path.string(), std::to_string(count), std::to_string(claimed), zip64Offset});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

struct LyingCase {
    const char *name;
    int count, claimed;
    std::string zip64Offset;
    bool heavy;
    int status;  // of adding a file to the archive
};
class LyingArchive : public ::testing::TestWithParam<LyingCase> {};

TEST_P(LyingArchive, KeepsEveryEntryOrIsRefusedUnchanged) {
    const LyingCase &c = GetParam();
    if (c.heavy && !std::getenv("KIVZIP_HEAVY_TESTS"))
        GTEST_SKIP() << "set KIVZIP_HEAVY_TESTS=1 to run";
    TempDir tmp;
    fs::path root = tmp / "root", archive = tmp / "t.zip";
    WriteFile(root / "new.txt", "new\n");
    MakeArchive(archive, c.count, c.claimed, c.zip64Offset);
    const std::string before = ReadFile(archive);
    ZipRecord rec = RunZip(NewJob(archive, root, {"new.txt"}));
    ASSERT_EQ(rec.status, c.status) << rec.Text();
    if (c.status != KIVZIP_OK) {
        EXPECT_EQ(ReadFile(archive), before);
        return;
    }
    auto entries = ArchiveContents(archive);
    EXPECT_EQ(entries.size(), size_t(c.count) + 1);
    EXPECT_EQ(entries["new.txt"], "new\n");
    EXPECT_EQ(entries["e" + std::to_string(c.count - 1)], "e" + std::to_string(c.count - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, LyingArchive,
    ::testing::Values(
        // More headers than the count says: no entry may be dropped silently.
        LyingCase{"one_header_more_than_counted", 3, 2, {}, false, KIVZIP_ERR_DAMAGED},
        LyingCase{"count_as_written", 3, 3, {}, false, KIVZIP_OK},
        // A writer without ZIP64 keeps the count's low 16 bits only.
        LyingCase{"count_cut_to_16_bits", 65537, 1, {}, true, KIVZIP_OK},
        // ZIP64 offsets beyond what a signed offset holds.
        LyingCase{"zip64_offset_top_bit", 2, 2, "0x8000000000000000", false, KIVZIP_ERR_DAMAGED},
        LyingCase{"zip64_offset_all_ones", 2, 2, "0xFFFFFFFFFFFFFFFF", false, KIVZIP_ERR_DAMAGED}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
