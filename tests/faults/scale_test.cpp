// Archives larger than the engines once refused: a central directory above
// 64 MiB (made here of long entry comments, so it stays quick to build) is
// listed, tested and updated like any other.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "test_support.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

TEST(LargeDirectory, OverSixtyFourMiBIsListedTestedAndUpdated) {
    TempDir tmp;
    const fs::path archive = tmp / "big.zip", root = tmp / "files";
    constexpr int kEntries = 1150;  // x 60,000-byte comments: about 66 MiB of directory
    CommandResult made = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(int(sys.argv[2])):
        info = zipfile.ZipInfo('d%d/f%05d.txt' % (i % 7, i), (2020, 1, 1, 0, 0, 0))
        info.comment = (b'%05d' % i) * 12000
        z.writestr(info, b'entry %d\n' % i)
)",
                                   {archive.string(), std::to_string(kEntries)});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_GT(fs::file_size(archive), 64ull << 20);

    JobRecord listed = RunEngine(ListSpec(archive));
    ASSERT_EQ(listed.status, 0) << listed.AllText();
    ASSERT_EQ(listed.listed.size(), size_t(kEntries));
    EXPECT_EQ(listed.listed[kEntries - 1].path, "d1/f01149.txt");

    JobSpec test = ExtractSpec(archive, tmp / "out");
    test.options.test_only = 1;
    JobRecord tested = RunEngine(test);
    EXPECT_EQ(tested.status, 0) << tested.AllText().substr(0, 400);

    WriteFile(root / "new.txt", "added to a large archive\n");
    ZipRecord updated = RunZip(NewJob(archive, root, {"new.txt"}));
    ASSERT_EQ(updated.status, 0) << updated.Text().substr(0, 400);
    CommandResult check = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    infos = z.infolist()
    assert z.testzip() is None
    assert len(infos) == int(sys.argv[2]) + 1, len(infos)
    assert infos[5].comment == b'00005' * 12000
    assert z.read('new.txt') == b'added to a large archive\n'
)",
                                    {archive.string(), std::to_string(kEntries)});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}
