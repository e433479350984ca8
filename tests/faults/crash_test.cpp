// A process killed in the middle of writing: the old archive or the whole new
// one is there, and the next job cleans up what the killed one left. The
// child kills itself with SIGKILL from the print callback right after the
// data of a new entry went out, the worst moment for each way of writing.
// Readers in between see the old archive.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "engine_harness.h"
#include "test_support.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

int32_t DieAfterData(char *text, uint32_t length) {
    const std::string piece(text, length);
    if (piece.find("(deflated") != std::string::npos || piece.find("(stored") != std::string::npos)
        raise(SIGKILL);
    return 0;
}

// Runs the job in a child that dies after the first new entry's data.
void RunAndDie(const fs::path &archive, const fs::path &root, const std::string &spec,
               bool append) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ZipCallbackTable cb{DieAfterData, nullptr, nullptr, nullptr};
        ZipInitEntry()(&cb);
        ZipOptions options{};
        std::string rootText = root.string();
        options.root_folder = rootText.data();
        options.level = '6';
        options.allow_append = append ? 1 : 0;
        ZipSetOptionsEntry()(&options);
        std::string name = spec, empty, path = archive.string();
        std::vector<char *> table(KIVZIP_MAX_SPECS, nullptr);
        table[0] = name.data();
        table[1] = empty.data();
        ZipArchiveEntry()(1, path.data(), table.data());
        _exit(0);  // not reached: the print callback kills the process
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed";
}

std::set<std::string> FolderNames(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// An archive of old.txt, and new.bin beside it for the job that is killed.
class KilledJob : public testing::Test {
  protected:
    void SetUp() override {
        WriteFile(root / "old.txt", TextLikeData(50000, 1));
        WriteFile(root / "new.bin", RandomData(3u << 20, 2));
        fs::create_directories(work);
        ASSERT_EQ(RunZip(NewJob(archive, root, {"old.txt"})).status, 0);
        before = ReadFile(archive);
    }
    TempDir tmp;
    const fs::path root = tmp / "files", work = tmp / "work", archive = work / "a.zip";
    std::string before;  // the archive before the killed job
};

}  // namespace

TEST_F(KilledJob, AppendInPlaceIsUndoneByTheNextJob) {
    RunAndDie(archive, root, "new.bin", true);
    // The new entry's data lies over the old directory: no reader can use it
    // now, and the journal holds what it overwrote.
    EXPECT_TRUE(ReadFile(archive) != before) << "the kill came before any data was written";
    EXPECT_TRUE(fs::exists(work / ".a.zip.kzj"));

    // Until then readers of the engine read it as it was, through a link too,
    // and say so; they change nothing.
    fs::create_symlink(archive, tmp / "link.zip");
    const std::string torn = ReadFile(archive);
    for (const fs::path &path : {archive, tmp / "link.zip"}) {
        JobRecord listed = RunEngine(ListSpec(path));
        EXPECT_EQ(listed.status, 0) << listed.AllText();
        ASSERT_EQ(listed.listed.size(), 1u) << listed.AllText();
        EXPECT_EQ(listed.listed[0].path, "old.txt");
        EXPECT_NE(listed.AllText().find("an append to it has not completed"), std::string::npos)
            << listed.AllText();
    }
    JobRecord extracted = RunEngine(ExtractSpec(archive, tmp / "out"));
    EXPECT_EQ(extracted.status, 0) << extracted.AllText();
    EXPECT_EQ(ReadFile(tmp / "out/old.txt"), ReadFile(root / "old.txt"));
    EXPECT_TRUE(ReadFile(archive) == torn);
    // A journal beside another archive (a copy of the torn one) is not its.
    fs::copy_file(archive, work / "copy.zip");
    fs::copy_file(work / ".a.zip.kzj", work / ".copy.zip.kzj");
    EXPECT_NE(RunEngine(ListSpec(work / "copy.zip")).status, 0);
    fs::remove(work / "copy.zip");
    fs::remove(work / ".copy.zip.kzj");

    // Any job on the archive puts it back first; this one then finds nothing.
    ZipRecord next = RunZip(NewJob(archive, root, {"missing.txt"}));
    EXPECT_EQ(next.status, KIVZIP_ERR_FILE_MISSING);
    EXPECT_NE(next.Text().find("an append that was interrupted has been undone"), std::string::npos)
        << next.Text();
    EXPECT_TRUE(ReadFile(archive) == before) << "the old archive is not back";
    EXPECT_EQ(FolderNames(work), (std::set<std::string>{"a.zip"}));

    ZipJob again = NewJob(archive, root, {"new.bin"});
    again.options.allow_append = 1;
    ASSERT_EQ(RunZip(again).status, 0);
    EXPECT_EQ(ArchiveContents(archive).size(), 2u);
    EXPECT_EQ(FolderNames(work), (std::set<std::string>{"a.zip"}));
}

TEST_F(KilledJob, UpdateLeavesTheOldArchiveAndTheNextJobRemovesItsTemporaryFile) {
    RunAndDie(archive, root, "new.bin", false);
    EXPECT_TRUE(ReadFile(archive) == before) << "the old archive is not back";
    EXPECT_GT(FolderNames(work).size(), 1u) << "the killed job left no temporary file";

    ASSERT_EQ(RunZip(NewJob(archive, root, {"new.bin"})).status, 0);
    EXPECT_EQ(ArchiveContents(archive).size(), 2u);
    EXPECT_EQ(FolderNames(work), (std::set<std::string>{"a.zip"}));
}
