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

// Three stored entries e0, e1, e2; e1's local header starts 10 bytes before
// the first MiB, across the writer's copy blocks. `bad` (0 to 2, or -1 for
// none) gets `fault`: "signature" breaks its local header's signature,
// "name_length" makes its local name run into what follows.
void MakeCopyArchive(const fs::path &path, int bad, const std::string &fault) {
    CommandResult r = RunPython(R"(
import struct, sys, zlib
path, bad, fault = sys.argv[1], int(sys.argv[2]), sys.argv[3]
datas = [b'x' * (1048576 - 10 - 32), b'one', b'two']
local = bytearray(); central = bytearray()
for i, data in enumerate(datas):
    name = ('e%d' % i).encode()
    crc = zlib.crc32(data)
    off = len(local)
    sig, nlen = 0x04034b50, len(name)
    if i == bad:
        sig, nlen = (0x04034b58, nlen) if fault == 'signature' else (sig, 0xFFFF)
    local += struct.pack('<IHHHHHIIIHH', sig, 10, 0, 0, 0, 0x21, crc, len(data), len(data),
                         nlen, 0) + name + data
    central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 10, 0, 0, 0, 0x21, crc,
                           len(data), len(data), len(name), 0, 0, 0, 0, 0, off) + name
eocd = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 3, 3, len(central), len(local), 0)
open(path, 'wb').write(local + central + eocd)
)",
                                {path.string(), std::to_string(bad), fault});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

struct CopyCase {
    const char *name;
    int bad;
    const char *fault;
    bool append;  // in place: old entries stay where they are, unread
    int status;
};
class CopiedEntry : public ::testing::TestWithParam<CopyCase> {};

// An update copies old entries as they stand: a local header that is not
// where the directory says, or whose name runs into the next record, makes
// the job refuse the archive unchanged, naming the entry.
TEST_P(CopiedEntry, LocalHeaderIsCheckedAsItIsCopied) {
    const CopyCase &c = GetParam();
    TempDir tmp;
    fs::path root = tmp / "root", archive = tmp / "t.zip";
    WriteFile(root / "new.txt", "new\n");
    MakeCopyArchive(archive, c.bad, c.fault);
    const std::string before = ReadFile(archive);
    ZipJob job = NewJob(archive, root, {"new.txt"});
    job.options.allow_append = c.append;
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, c.status) << rec.Text();
    size_t files = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(tmp.path())) ++files;
    EXPECT_EQ(files, 2u) << "a temporary file was left";
    if (c.status != KIVZIP_OK) {
        EXPECT_EQ(ReadFile(archive), before);
        EXPECT_NE(rec.Text().find("e" + std::to_string(c.bad)), std::string::npos) << rec.Text();
        return;
    }
    // The old entries are there as they were, the new one after them.
    const size_t oldEntries = before.size() - 22 - 3 * 48;
    const std::string after = ReadFile(archive);
    EXPECT_EQ(after.substr(0, oldEntries), before.substr(0, oldEntries));
    if (c.bad < 0) {
        auto entries = ArchiveContents(archive);
        EXPECT_EQ(entries.size(), 4u);
        EXPECT_EQ(entries["e2"], "two");
        EXPECT_EQ(entries["new.txt"], "new\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CopiedEntry,
    ::testing::Values(
        CopyCase{"sound", -1, "", false, KIVZIP_OK},
        CopyCase{"first_signature", 0, "signature", false, KIVZIP_ERR_DAMAGED},
        CopyCase{"across_blocks_signature", 1, "signature", false, KIVZIP_ERR_DAMAGED},
        CopyCase{"last_signature", 2, "signature", false, KIVZIP_ERR_DAMAGED},
        CopyCase{"first_name_length", 0, "name_length", false, KIVZIP_ERR_DAMAGED},
        CopyCase{"across_blocks_name_length", 1, "name_length", false, KIVZIP_ERR_DAMAGED},
        CopyCase{"last_name_length", 2, "name_length", false, KIVZIP_ERR_DAMAGED},
        CopyCase{"appended_beside_a_bad_one", 1, "signature", true, KIVZIP_OK}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
