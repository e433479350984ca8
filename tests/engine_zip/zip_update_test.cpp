// Jobs on existing archives: update, freshen, delete and append on archives
// made by zip and by the engine, and the rule that a job that fails leaves
// the old archive exactly as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "test_support.h"
#include "tests/engine_unzip/engine_harness.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

void SetAge(const fs::path &file, int secondsAgo) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

std::set<std::string> FolderNames(const fs::path &folder) {
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

bool Printed(const ZipRecord &rec, const std::string &piece) {
    for (const std::string &p : rec.pieces)
        if (p == piece)
            return true;
    return false;
}

// Our reader (a test job of the unzip engine) and the independent ones;
// empty when all accept the archive.
std::string ReadersReject(const fs::path &archive, const std::string &password) {
    TempDir tmp;
    JobSpec test = ExtractSpec(archive, tmp / "never");
    test.options.test_only = 1;
    if (!password.empty())
        test.answers.passwords = {password};
    const JobRecord ours = RunEngine(test);
    std::string failures = IndependentReadersReject(archive, password);
    if (ours.status != 0)
        failures += "kivunzip (" + std::to_string(ours.status) + "): " + ours.AllText() + "\n";
    return failures;
}

enum class Maker {
    Zip,
    ZipStreamed,
    ZipEncrypted,
    Zip64Forced,
    Python,
    PythonZip64,
    SevenZip,
    SevenZipPipe,
    BsdtarZip64,
    Zip64Form,
    ZipManyEntries,
    WithStub,
    Engine
};
struct MakerCase {
    const char *name;
    Maker maker;
    std::string password;  // of the old entries
    // Zip64Form: the markers and end record, as zip64_forms.write's arguments
    // after the entries (tests/support/python/zip64_forms.py).
    const char *form = "";
    bool emptyFiles = false;  // the files (and so the entries) hold nothing
    bool heavy = false;       // run only with KIVZIP_HEAVY_TESTS=1
};

void PrintTo(const MakerCase &c, std::ostream *os) {
    *os << c.name;
}

// root/a.txt and root/b.txt, an hour old, archived by the maker as work/t.zip.
class ExistingArchive : public ::testing::TestWithParam<MakerCase> {
  protected:
    void SetUp() override {
        if (GetParam().heavy && !std::getenv("KIVZIP_HEAVY_TESTS"))
            GTEST_SKIP() << "set KIVZIP_HEAVY_TESTS=1 to run";
        root = tmp / "root";
        work = tmp / "work";
        archive = work / "t.zip";
        fs::create_directories(work);
        WriteFile(root / "a.txt", GetParam().emptyFiles ? "" : TextLikeData(8000, 1));
        WriteFile(root / "b.txt", GetParam().emptyFiles ? "" : TextLikeData(9000, 2));
        SetAge(root / "a.txt", 3600);
        SetAge(root / "b.txt", 3600);
        CommandResult r;
        switch (GetParam().maker) {
            case Maker::Zip:
                r = kivtest::Run({"zip", "-q", "-X", archive.string(), "a.txt", "b.txt"}, {}, root);
                break;
            case Maker::ZipStreamed:
                // Output to a pipe: sizes follow the data in descriptors.
                r = kivtest::Run({"sh", "-c", "zip -q - a.txt b.txt > " + archive.string()}, {},
                                 root);
                break;
            case Maker::ZipEncrypted:
                r = kivtest::Run({"zip", "-q", "-X", "-P", GetParam().password, archive.string(),
                                  "a.txt", "b.txt"},
                                 {}, root);
                break;
            case Maker::Zip64Forced:
                r = kivtest::Run({"zip", "-q", "-X", "-fz", archive.string(), "a.txt", "b.txt"}, {},
                                 root);
                break;
            case Maker::Python:
                r = RunPython(
                    "import sys,zipfile\nwith "
                    "zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                    "    z.write('a.txt'); z.write('b.txt')",
                    {archive.string()}, root);
                break;
            case Maker::PythonZip64:
                r = RunPython(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ('a.txt', 'b.txt'):
        info = zipfile.ZipInfo.from_file(name)
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(name, 'rb') as f, z.open(info, 'w', force_zip64=True) as w:
            w.write(f.read())
)PY",
                              {archive.string()}, root);
                break;
            case Maker::SevenZip:
                r = kivtest::Run({"7zz", "a", "-tzip", "-bd", archive.string(), "a.txt", "b.txt"},
                                 {}, root);
                break;
            case Maker::SevenZipPipe:
                // Read from a pipe, b.txt gets ZIP64 markers and the ZIP64
                // sizes in its local header only (a.txt, copied by the second
                // run, none).
                r = kivtest::Run(
                    {"sh", "-c",
                     "7zz a -tzip -bd -sia.txt " + archive.string() +
                         " < a.txt && 7zz a -tzip -bd -sib.txt " + archive.string() + " < b.txt"},
                    {}, root);
                break;
            case Maker::ZipManyEntries:
                // Above 65,535 entries: ZIP64 end records, 0xFFFF counts in
                // the end record.
                fs::create_directories(root / "many");
                for (int i = 0; i < 65536; ++i) WriteFile(root / "many" / std::to_string(i), "");
                r = kivtest::Run(
                    {"sh", "-c",
                     "{ echo a.txt; echo b.txt; echo many; find many -type f; } | zip -q -X -0 " +
                         archive.string() + " -@"},
                    {}, root);
                break;
            case Maker::BsdtarZip64:
                r = kivtest::Run({"bsdtar", "--format", "zip", "--options", "zip:zip64", "-cf",
                                  archive.string(), "a.txt", "b.txt"},
                                 {}, root);
                break;
            case Maker::Zip64Form:
                r = RunPython(std::string("import os, sys, zip64_forms\n"
                                          "zip64_forms.write(sys.argv[1], [(n.encode(), "
                                          "open(n, 'rb').read(), os.stat(n).st_mtime) "
                                          "for n in ('a.txt', 'b.txt')], ") +
                                  GetParam().form + ")\n",
                              {archive.string()}, root);
                break;
            case Maker::WithStub:
                // A self-extractor stub in front; the offsets still count from
                // the archive's own start, as a plain concatenation leaves them.
                r = kivtest::Run(
                    {"zip", "-q", "-X", (work / "plain.zip").string(), "a.txt", "b.txt"}, {}, root);
                WriteFile(archive, std::string(777, '#') + ReadFile(work / "plain.zip"));
                fs::remove(work / "plain.zip");
                break;
            case Maker::Engine:
                r.exitCode = RunZip(NewJob(archive, root)).status;
                break;
        }
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    // Entries beside a.txt and b.txt.
    size_t others() const { return GetParam().maker == Maker::ZipManyEntries ? 65537 : 0; }

    TempDir tmp;
    fs::path root, work, archive;
};

TEST_P(ExistingArchive, UpdateReplacesNewerFilesAndAddsNewOnes) {
    WriteFile(root / "a.txt", "changed\n");
    WriteFile(root / "c.txt", "new\n");
    ZipJob job = NewJob(archive, root);
    job.options.update = 1;
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_TRUE(Printed(rec, "updating: a.txt")) << rec.Text();
    EXPECT_TRUE(Printed(rec, "adding: c.txt")) << rec.Text();
    EXPECT_EQ(rec.Text().find("b.txt"), std::string::npos) << rec.Text();
    EXPECT_EQ(ArchiveContents(archive, GetParam().password), TreeContents(root, others() > 0));
    EXPECT_EQ(ReadersReject(archive, GetParam().password), "");
}

TEST_P(ExistingArchive, FreshenReplacesOnlyEntriesThatExist) {
    WriteFile(root / "b.txt", "fresher\n");
    WriteFile(root / "d.txt", "not added\n");
    ZipJob job = NewJob(archive, root);
    job.options.freshen = 1;
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_TRUE(Printed(rec, "freshening: b.txt")) << rec.Text();
    auto entries = ArchiveContents(archive, GetParam().password);
    EXPECT_EQ(entries.size(), 2u + others());
    EXPECT_EQ(entries["b.txt"], "fresher\n");
    EXPECT_EQ(entries["a.txt"], ReadFile(root / "a.txt"));
    EXPECT_EQ(ReadersReject(archive, GetParam().password), "");
}

TEST_P(ExistingArchive, DeleteRemovesMatchingEntries) {
    ZipJob job = NewJob(archive, root, {"a.*"});
    job.options.delete_entries = 1;
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_TRUE(Printed(rec, "deleting: a.txt")) << rec.Text();
    auto entries = ArchiveContents(archive, GetParam().password);
    ASSERT_EQ(entries.size(), 1u + others());
    EXPECT_EQ(entries["b.txt"], ReadFile(root / "b.txt"));
    EXPECT_EQ(ReadersReject(archive, GetParam().password), "");

    job.specs = {"nothing*"};
    std::string before = ReadFile(archive);
    EXPECT_EQ(RunZip(job).status, KIVZIP_ERR_NOTHING_TO_DO);
    EXPECT_EQ(ReadFile(archive), before);
}

TEST_P(ExistingArchive, AppendAddsInPlaceAfterTheOldEntries) {
    std::string before = ReadFile(archive);
    WriteFile(root / "e.txt", TextLikeData(4000, 3));
    ZipJob job = NewJob(archive, root, {"e.txt"});
    job.options.allow_append = 1;
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    std::string after = ReadFile(archive);
    // The old entries' bytes stay where they were: only the directory moved.
    size_t oldEntries = before.find("PK\x01\x02");
    ASSERT_NE(oldEntries, std::string::npos);
    EXPECT_EQ(after.substr(0, oldEntries), before.substr(0, oldEntries));
    EXPECT_EQ(ArchiveContents(archive, GetParam().password), TreeContents(root, others() > 0));
    EXPECT_EQ(ReadersReject(archive, GetParam().password), "");
}

// The ZIP64 forms: each central-header marker alone and all together (the
// ZIP64 field then holds the marked values only, in their order), and end
// records all 0xFF behind the ZIP64 ones, as writers leave them.
#define EVERY_MARKER "('usize', 'csize', 'offset', 'disk')"
INSTANTIATE_TEST_SUITE_P(
    Makers, ExistingArchive,
    ::testing::Values(
        MakerCase{"zip", Maker::Zip, ""}, MakerCase{"zip_streamed", Maker::ZipStreamed, ""},
        MakerCase{"zip_encrypted", Maker::ZipEncrypted, "old pw"},
        MakerCase{"zip64_forced", Maker::Zip64Forced, ""}, MakerCase{"python", Maker::Python, ""},
        MakerCase{"python_zip64", Maker::PythonZip64, ""},
        MakerCase{"sevenzip", Maker::SevenZip, ""},
        MakerCase{"sevenzip_pipe", Maker::SevenZipPipe, ""},
        MakerCase{"bsdtar_zip64", Maker::BsdtarZip64, ""},
        MakerCase{"empty_entries_every_marker_end_ff", Maker::Zip64Form, "",
                  EVERY_MARKER ", end_all_ff=True", true},
        MakerCase{"every_marker", Maker::Zip64Form, "", EVERY_MARKER},
        MakerCase{"usize_marker", Maker::Zip64Form, "", "('usize',)"},
        MakerCase{"csize_marker", Maker::Zip64Form, "", "('csize',)"},
        MakerCase{"offset_marker", Maker::Zip64Form, "", "('offset',)"},
        MakerCase{"disk_marker", Maker::Zip64Form, "", "('disk',)"},
        MakerCase{"no_marker_end_ff", Maker::Zip64Form, "", "(), end_all_ff=True"},
        MakerCase{"zip_65536_entries", Maker::ZipManyEntries, "", "", false, true},
        MakerCase{"with_stub", Maker::WithStub, ""}, MakerCase{"engine", Maker::Engine, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// An old entry whose local header disagrees with its central record is not
// copied on as it stands: its local header is written again from the
// central record (the entries after it move), with a warning naming it.
TEST(ZipJobs, LocalHeadersUnlikeTheCentralOnesAreWrittenAgain) {
    TempDir tmp;
    const fs::path archive = tmp / "t.zip";
    const auto made = RunPython(std::string(kPythonZipHelpers) + R"PY(
raw_zip(sys.argv[1], [dict(name=b'good.txt', data=b'hello', lname=b'../../evil_local.txt'),
                      dict(name=b'b.txt', data=b'world', lmethod=8, lcsize=3, lusize=3),
                      dict(name=b'c.txt', data=b'as it is')])
)PY",
                                {archive.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    WriteFile(tmp / "root/new.txt", "new\n");
    ZipJob job = NewJob(archive, tmp / "root");
    job.options.quiet = 0;
    const ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    for (const char *warning :
         {": good.txt: its local header disagreed with the central directory (name); written",
          ": b.txt: its local header disagreed with the central directory (method, sizes)"})
        EXPECT_NE(rec.Text().find(warning), std::string::npos) << rec.Text();
    EXPECT_EQ(rec.Text().find("c.txt: its local"), std::string::npos) << rec.Text();
    // Every local header now says what the central record says.
    const auto headers = RunPython(R"PY(
import struct, sys, zipfile
f = open(sys.argv[1], 'rb')
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    f.seek(i.header_offset)
    _, _, flags, method, _, _, _, cs, us, n, m = struct.unpack('<IHHHHHIIIHH', f.read(30))
    same = (f.read(n), method, cs, us) == (i.orig_filename.encode(), i.compress_type,
                                          i.compress_size, i.file_size)
    print(i.filename, 'agrees' if same else 'differs')
)PY",
                                   {archive.string()});
    EXPECT_EQ(headers.output, "good.txt agrees\nb.txt agrees\nc.txt agrees\nnew.txt agrees\n");
    EXPECT_EQ(ArchiveContents(archive), (std::map<std::string, std::string>{{"good.txt", "hello"},
                                                                            {"b.txt", "world"},
                                                                            {"c.txt", "as it is"},
                                                                            {"new.txt", "new\n"}}));
    EXPECT_EQ(ReadersReject(archive, ""), "");
}

// Failures in the middle of a job, with and without appending in place.
struct FailureCase {
    const char *name;
    bool append;
    enum { CancelAtSecond, FolderInsteadOfFile, FileSizeLimit } how;
    int status;
};
class FailedJob : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedJob, LeavesTheOldArchiveByteForByteAndNoTemporaryFile) {
    const FailureCase &c = GetParam();
    TempDir tmp;
    fs::path root = tmp / "root", work = tmp / "work", archive = work / "t.zip";
    WriteFile(root / "a.txt", TextLikeData(5000, 1));
    fs::create_directories(work);
    ASSERT_EQ(RunZip(NewJob(archive, root)).status, 0);
    std::string before = ReadFile(archive);
    WriteFile(root / "b.txt", RandomData(300000, 2));
    WriteFile(root / "c.txt", RandomData(300000, 3));
    ZipJob job = NewJob(archive, root, {"b.txt", "c.txt"});
    job.options.allow_append = c.append;
    int calls = 0;
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    job.onService = [&](const std::string &) {
        ++calls;
        if (c.how == FailureCase::CancelAtSecond)
            return calls == 2;
        if (c.how == FailureCase::FolderInsteadOfFile && calls == 1) {
            fs::remove(root / "c.txt");
            fs::create_directory(root / "c.txt");  // opens, but cannot be read
        }
        return false;
    };
    if (c.how == FailureCase::FileSizeLimit) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = oldLimit;
        limit.rlim_cur = before.size() + 100000;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ZipRecord rec = RunZip(job);
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    EXPECT_EQ(rec.status, c.status) << rec.Text();
    EXPECT_EQ(ReadFile(archive), before);
    EXPECT_EQ(FolderNames(work), std::set<std::string>{"t.zip"});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedJob,
    ::testing::Values(
        FailureCase{"cancel_rewriting", false, FailureCase::CancelAtSecond, KIVZIP_ERR_CANCELLED},
        FailureCase{"cancel_appending", true, FailureCase::CancelAtSecond, KIVZIP_ERR_CANCELLED},
        FailureCase{"unreadable_rewriting", false, FailureCase::FolderInsteadOfFile,
                    KIVZIP_ERR_READ},
        FailureCase{"unreadable_appending", true, FailureCase::FolderInsteadOfFile,
                    KIVZIP_ERR_READ},
        FailureCase{"disk_full_rewriting", false, FailureCase::FileSizeLimit, KIVZIP_ERR_WRITE},
        FailureCase{"disk_full_appending", true, FailureCase::FileSizeLimit, KIVZIP_ERR_WRITE}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ZipJobs, AFileThatVanishesIsSkippedWithAWarning) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "a.txt", "a\n");
    WriteFile(root / "b.txt", "b\n");
    WriteFile(root / "c.txt", "c\n");
    ZipJob job = NewJob(tmp / "out.zip", root);
    job.onService = [&](const std::string &name) {
        if (name == "a.txt")
            fs::remove(root / "b.txt");
        return false;
    };
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_NE(rec.Text().find("warning: b.txt vanished"), std::string::npos) << rec.Text();
    auto entries = ArchiveContents(tmp / "out.zip");
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries.count("b.txt"));
}

TEST(ZipJobs, FilePatternsThatSelectNothing) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "a.txt", "a\n");
    struct Case {
        std::vector<std::string> specs;
        int status;
    };
    for (const Case &c :
         {Case{{"a.txt", "missing.txt"}, KIVZIP_ERR_FILE_MISSING},
          Case{{"*.none"}, KIVZIP_ERR_NOTHING_TO_DO}, Case{{}, KIVZIP_ERR_NOTHING_TO_DO}}) {
        ZipRecord rec = RunZip(NewJob(tmp / "out.zip", root, c.specs));
        EXPECT_EQ(rec.status, c.status) << rec.Text();
        EXPECT_FALSE(fs::exists(tmp / "out.zip"));
    }
}

TEST(ZipJobs, ArchivesThatCannotBeWrittenOrRead) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "a.txt", "a\n");
    // No file can be created there, not even by root.
    EXPECT_EQ(RunZip(NewJob("/proc/kivzip-test.zip", root)).status, KIVZIP_ERR_OPEN);
    if (geteuid() != 0) {
        fs::create_directories(tmp / "ro");
        WriteFile(tmp / "ro/t.zip", "");
        ASSERT_EQ(RunZip(NewJob(tmp / "ro/t.zip", root)).status, 0);
        std::string before = ReadFile(tmp / "ro/t.zip");
        chmod((tmp / "ro").c_str(), 0555);
        WriteFile(root / "b.txt", "b\n");
        EXPECT_EQ(RunZip(NewJob(tmp / "ro/t.zip", root)).status, KIVZIP_ERR_TEMP_FILE);
        chmod((tmp / "ro").c_str(), 0755);
        EXPECT_EQ(ReadFile(tmp / "ro/t.zip"), before);
    }
    // No ZIP archive, and one whose central directory is cut short.
    WriteFile(tmp / "junk.zip", "this is no archive at all, just text");
    EXPECT_EQ(RunZip(NewJob(tmp / "junk.zip", root)).status, KIVZIP_ERR_STRUCTURE);
    EXPECT_EQ(ReadFile(tmp / "junk.zip"), "this is no archive at all, just text");
    ASSERT_EQ(RunZip(NewJob(tmp / "good.zip", root)).status, 0);
    std::string good = ReadFile(tmp / "good.zip");
    size_t cd = good.find("PK\x01\x02");
    std::string damaged = good.substr(0, cd + 10) + good.substr(good.size() - 22);
    WriteFile(tmp / "damaged.zip", damaged);
    EXPECT_EQ(RunZip(NewJob(tmp / "damaged.zip", root)).status, KIVZIP_ERR_DAMAGED);
    EXPECT_EQ(ReadFile(tmp / "damaged.zip"), damaged);
}

TEST(ZipJobs, AnArchiveReachedThroughALinkIsUpdatedWhereItIs) {
    TempDir tmp;
    WriteFile(tmp / "root/a.txt", "a\n");
    fs::create_directories(tmp / "store");
    ASSERT_EQ(RunZip(NewJob(tmp / "store/real.zip", tmp / "root")).status, 0);
    fs::create_symlink(tmp / "store/real.zip", tmp / "link.zip");
    WriteFile(tmp / "root/b.txt", "b\n");
    ASSERT_EQ(RunZip(NewJob(tmp / "link.zip", tmp / "root")).status, 0);
    EXPECT_TRUE(fs::is_symlink(tmp / "link.zip"));
    EXPECT_EQ(ArchiveContents(tmp / "store/real.zip").size(), 2u);
    EXPECT_EQ(FolderNames(tmp / "store"), std::set<std::string>{"real.zip"});
}

TEST(ZipJobs, StaleTemporaryFilesOfDeadJobsAreRemoved) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "a.txt", "a\n");
    WriteFile(tmp / ".out.zip.kzt999999999-abcdef", "left by a crash");
    std::string live = ".out.zip.kzt" + std::to_string(getppid()) + "-abcdef";
    WriteFile(tmp / live, "a job that still runs");
    ASSERT_EQ(RunZip(NewJob(tmp / "out.zip", tmp / "root")).status, 0);
    EXPECT_EQ(FolderNames(tmp.path()), (std::set<std::string>{"out.zip", "root", live}));
}

TEST(ZipJobs, CommentIsAskedOnceAndKeptWhenNotAnswered) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "a.txt", "a\n");
    ZipJob job = NewJob(tmp / "out.zip", root);
    job.options.comment = 1;
    job.comment = "first comment";
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0);
    EXPECT_EQ(rec.commentRequests, 1);
    auto comment = [&] {
        return RunPython("import sys,zipfile\nprint(zipfile.ZipFile(sys.argv[1]).comment.decode())",
                         {(tmp / "out.zip").string()})
            .output;
    };
    EXPECT_EQ(comment(), "first comment\n");

    // No files to add: only the comment changes.
    job.specs.clear();
    job.comment = "second";
    ASSERT_EQ(RunZip(job).status, 0);
    EXPECT_EQ(comment(), "second\n");
    EXPECT_EQ(ArchiveContents(tmp / "out.zip").size(), 1u);

    job.specs = {"*.*"};
    WriteFile(root / "b.txt", "b\n");
    job.comment.reset();
    ASSERT_EQ(RunZip(job).status, 0);
    EXPECT_EQ(comment(), "second\n");

    // A comment holding the end record's signature would hide the archive
    // from readers that look for the end from the back: refused, nothing changed.
    const std::string before = ReadFile(tmp / "out.zip");
    job.specs.clear();
    job.comment = std::string("PK\x05\x06 with the end signature") + std::string(18, ' ');
    const ZipRecord refused = RunZip(job);
    EXPECT_EQ(refused.status, KIVZIP_ERR_COMMENT);
    EXPECT_NE(refused.Text().find("error: the comment holds"), std::string::npos) << refused.Text();
    EXPECT_EQ(ReadFile(tmp / "out.zip"), before);
}

}  // namespace
