// Files that turn unreadable or vanish between the scan and the read, small
// (read whole on a worker) and large (streamed), and the entry total a host
// can ask for before the first entry.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

size_t Count(const ZipRecord &rec, const std::string &prefix) {
    return size_t(std::count_if(rec.pieces.begin(), rec.pieces.end(), [&](const std::string &p) {
        return p.compare(0, prefix.size(), prefix) == 0;
    }));
}

struct SkipCase {
    const char *name;
    bool large;       // over the size read whole: streamed
    bool toFolder;    // replaced by a folder (a read error); else removed
    bool skipOption;  // KIVZIP_SCAN_SKIP_UNREADABLE
    int32_t status;
    const char *message;  // printed, with the file's name in front
};

class ChangedBeforeRead : public ::testing::TestWithParam<SkipCase> {};

TEST_P(ChangedBeforeRead, IsSkippedAndNamedOrFailsTheJob) {
    const SkipCase &c = GetParam();
    TempDir tmp;
    const fs::path root = tmp / "root";
    WriteFile(root / "a.txt", TextLikeData(30000, 1));
    WriteFile(root / "m.bin", RandomData(100000, 2));
    // Streamed after the one skipped: the archive goes on where it left off.
    WriteFile(root / "z.bin", TextLikeData(5000, 3));
    if (c.large) {  // sparse: quick to write and to read back
        fs::resize_file(root / "m.bin", 20u << 20);
        fs::resize_file(root / "z.bin", 17u << 20);
    }
    const auto expected = [&] {
        auto all = TreeContents(root, false);
        all.erase("m.bin");
        return all;
    }();
    ZipJob job = NewJob(tmp / "out.zip", root);
    job.options.reserved40 = c.skipOption ? KIVZIP_SCAN_SKIP_UNREADABLE : 0;
    job.onService = [&](const std::string &name) {
        if (name == "a.txt") {
            fs::remove(root / "m.bin");
            if (c.toFolder)
                fs::create_directory(root / "m.bin");
        }
        return false;
    };
    ZipRecord rec = RunZip(job);
    EXPECT_EQ(rec.status, c.status) << rec.Text();
    EXPECT_NE(rec.Text().find(c.message), std::string::npos) << rec.Text();
    if (c.status == KIVZIP_ERR_READ && !c.skipOption) {
        EXPECT_FALSE(fs::exists(tmp / "out.zip"));
        return;
    }
    EXPECT_EQ(ArchiveContents(tmp / "out.zip"), expected);
    EXPECT_EQ(IndependentReadersReject(tmp / "out.zip"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedBeforeRead,
    ::testing::Values(SkipCase{"LargeUnreadable", true, true, true, KIVZIP_ERR_READ,
                               "warning: m.bin: cannot read: Is a directory; skipped\n"},
                      SkipCase{"LargeVanished", true, false, true, KIVZIP_ERR_READ,
                               "warning: m.bin vanished before it could be read; skipped\n"},
                      SkipCase{"SmallUnreadable", false, true, true, KIVZIP_ERR_READ,
                               "warning: m.bin: cannot read: Is a directory; skipped\n"},
                      SkipCase{"SmallVanished", false, false, true, KIVZIP_ERR_READ,
                               "warning: m.bin vanished before it could be read; skipped\n"},
                      // Hosts that did not ask: an unreadable file fails the job, one that
                      // vanished is passed over.
                      SkipCase{"LargeUnreadableBasic", true, true, false, KIVZIP_ERR_READ,
                               "error: cannot read "},
                      SkipCase{"LargeVanishedBasic", true, false, false, KIVZIP_OK,
                               "warning: m.bin vanished before it could be read; skipped\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EntryTotal, IsPrintedBeforeTheFirstEntryOnlyWhenAskedFor) {
    TempDir tmp;
    const fs::path root = tmp / "root";
    WriteFile(root / "a.txt", "a\n");
    WriteFile(root / "sub/b.txt", "b\n");
    WriteFile(root / "sub/deeper/c.txt", "c\n");
    fs::create_directories(root / "empty");

    ZipJob job = NewJob(tmp / "out.zip", root);
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_EQ(Count(rec, "planned: "), 0u) << rec.Text();

    fs::remove(tmp / "out.zip");
    job.options.reserved40 = KIVZIP_SCAN_REPORT_TOTAL;
    rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    // Three files and three folders, each with its line.
    ASSERT_EQ(Count(rec, "adding: "), 6u) << rec.Text();
    auto planned = std::find(rec.pieces.begin(), rec.pieces.end(), "planned: 6 entries\n");
    auto first = std::find_if(rec.pieces.begin(), rec.pieces.end(),
                              [](const std::string &p) { return p.rfind("adding: ", 0) == 0; });
    EXPECT_TRUE(planned < first) << rec.Text();

    // An update counts what it changes, not what it keeps.
    WriteFile(root / "new.txt", "n\n");
    job.options.update = 1;
    rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_NE(rec.Text().find("planned: 1 entries\n"), std::string::npos) << rec.Text();
    EXPECT_EQ(Count(rec, "adding: "), 1u) << rec.Text();

    // A host of basic_archive with a planned hook gets the count as a call,
    // at the same place, and no line.
    fs::remove(tmp / "out.zip");
    job.options.update = 0;
    rec = RunBasicArchive(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_EQ(Count(rec, "planned: "), 0u) << rec.Text();
    ASSERT_EQ(Count(rec, "adding: "), 7u) << rec.Text();
    planned = std::find(rec.pieces.begin(), rec.pieces.end(), "<planned 7>");
    first = std::find_if(rec.pieces.begin(), rec.pieces.end(),
                         [](const std::string &p) { return p.rfind("adding: ", 0) == 0; });
    EXPECT_TRUE(planned < first) << rec.Text();
}

}  // namespace
