// New archives: which files the file patterns select, what each entry
// holds, and that independent readers accept every archive written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "test_support.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

// Keeps only the keys, so a test can compare which entries exist without caring about their
// content or their order in the archive.
std::set<std::string> Names(const std::map<std::string, std::string> &entries) {
    std::set<std::string> names;
    for (const auto &[name, data] : entries) names.insert(name);
    return names;
}

// root/ a.txt b.log README .hidden sub/c.txt sub/d.bin sub/deep/e.txt empty/ .hdir/f.txt
void MakeTree(const fs::path &root) {
    WriteFile(root / "a.txt", TextLikeData(5000, 1));
    WriteFile(root / "b.log", "log line\n");
    WriteFile(root / "README", "no dot in this name\n");
    WriteFile(root / ".hidden", "hidden\n");
    WriteFile(root / "sub/c.txt", TextLikeData(70000, 2));
    WriteFile(root / "sub/d.bin", RandomData(3000, 3));
    WriteFile(root / "sub/deep/e.txt", "e\n");
    // This folder holds no file, so it is created on its own; the other folders come from the
    // paths given to WriteFile.
    fs::create_directories(root / "empty");
    WriteFile(root / ".hdir/f.txt", "f\n");
}

// One row of the scan table. `name` becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores. `expected` is the complete set of entry names, with
// folders ending in '/'.
struct ScanCase {
    const char *name;
    std::vector<std::string> specs;
    // The same pattern shows the difference: "*.txt" finds only a.txt at the top with 0, but also
    // sub/deep/e.txt with 2.
    int recurse;
    bool hidden, dirEntries, junk;
    std::set<std::string> expected;
};

class FilePatternScan : public ::testing::TestWithParam<ScanCase> {};

// Packs the same tree once per case. The name sets must be equal, so an extra entry fails the case
// just as a missing one does; after that the bytes of each entry are compared with the file it
// came from.
TEST_P(FilePatternScan, SelectsTheExpectedEntriesWithTheirContent) {
    const ScanCase &c = GetParam();
    TempDir tmp;
    fs::path root = tmp / "root";
    MakeTree(root);
    ZipJob job = NewJob(tmp / "out.zip", root, c.specs);
    job.options.recurse = c.recurse;
    job.options.system_hidden = c.hidden;
    // The engine's option switches folder entries off while the case says whether they are wanted,
    // hence the negation.
    job.options.no_dir_entries = !c.dirEntries;
    job.options.junk_folders = c.junk;
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    auto entries = ArchiveContents(tmp / "out.zip");
    EXPECT_EQ(Names(entries), c.expected);
    // Both maps give a folder the content "/", so folder entries go through the same comparison as
    // files.
    auto tree = TreeContents(root);
    for (const auto &[name, data] : entries) {
        // Without their folders the names no longer match the tree's keys: sub/c.txt is stored as
        // c.txt, which the tree does not have.
        if (c.junk)
            continue;
        // Must come before tree[name], which would insert an empty string for an unknown name and
        // hide what went wrong.
        ASSERT_TRUE(tree.count(name)) << name;
        EXPECT_EQ(data, tree[name]) << name;
    }
    EXPECT_EQ(IndependentReadersReject(tmp / "out.zip"), "");
}

// Some results are easy to misread. "*.*" also selects README, which has no dot. With "*.txt" at
// every level, sub/ and sub/deep/ get entries because a match lies below them, while empty/ gets
// none. Asking for folder entries adds none when the names are given plainly, as in plain_names,
// or when folders are dropped from the names, as in bare_names.
INSTANTIATE_TEST_SUITE_P(
    Modes, FilePatternScan,
    ::testing::Values(
        ScanCase{"every_level_star_dot_star",
                 {"*.*"},
                 2,
                 false,
                 true,
                 false,
                 {"a.txt", "b.log", "README", "sub/", "sub/c.txt", "sub/d.bin", "sub/deep/",
                  "sub/deep/e.txt", "empty/"}},
        ScanCase{"pattern_at_every_level",
                 {"*.txt"},
                 2,
                 false,
                 true,
                 false,
                 {"a.txt", "sub/", "sub/c.txt", "sub/deep/", "sub/deep/e.txt"}},
        ScanCase{"pattern_without_recursion",
                 {"*.txt", "?.log"},
                 0,
                 false,
                 true,
                 false,
                 {"a.txt", "b.log"}},
        ScanCase{"named_folder_with_everything_below",
                 {"sub"},
                 1,
                 false,
                 false,
                 false,
                 {"sub/c.txt", "sub/d.bin", "sub/deep/e.txt"}},
        ScanCase{"pattern_in_a_subfolder", {"sub/*.txt"}, 0, false, false, false, {"sub/c.txt"}},
        ScanCase{"plain_names",
                 {"a.txt", "sub/deep/e.txt"},
                 0,
                 false,
                 true,
                 false,
                 {"a.txt", "sub/deep/e.txt"}},
        ScanCase{"hidden_files_on_request",
                 {"*"},
                 2,
                 true,
                 false,
                 false,
                 {"a.txt", "b.log", "README", ".hidden", "sub/c.txt", "sub/d.bin", "sub/deep/e.txt",
                  ".hdir/f.txt"}},
        ScanCase{"bare_names", {"*.txt"}, 2, false, true, true, {"a.txt", "c.txt", "e.txt"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Python prints one line per entry with the name, two flag bits, the mode in octal, the creating
// system, whether the bytes "UT" occur in the extra field, and the time in seconds. The checks
// then search that output for whole runs of fields, so a change to the print format must be made
// in both places.
TEST(ZipCreate, EntriesCarryUtf8NamesUnixModesAndTimestamps) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "caf\xC3\xA9.txt", "caf\xC3\xA9\n");
    WriteFile(root / "run.sh", "#!/bin/sh\n");
    // An execute bit sets this file apart from the other one, so a fixed mode written for every
    // entry would fail.
    ASSERT_EQ(chmod((root / "run.sh").c_str(), 0755), 0);
    struct stat st {};
    ASSERT_EQ(stat((root / "run.sh").c_str(), &st), 0);
    ASSERT_EQ(RunZip(NewJob(tmp / "out.zip", root)).status, 0);
    CommandResult r = RunPython(R"(
import sys, zipfile, time
z = zipfile.ZipFile(sys.argv[1])
for i in z.infolist():
    ut = b'\x55\x54' in i.extra
    print(i.filename, i.flag_bits & 0x808, oct(i.external_attr >> 16), i.create_system, ut, int(time.mktime(i.date_time + (0, 0, -1))))
)",
                                {(tmp / "out.zip").string()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // The mask 0x808 keeps bit 11 (UTF-8 name) and bit 3 (sizes follow the data). 2048 therefore
    // means the first is set and the second clear; the plain ASCII name below must have both
    // clear. System 3 is Unix, which is what gives the upper half of the external attributes its
    // meaning as a file mode.
    EXPECT_NE(r.output.find("caf\xC3\xA9.txt 2048 0o100644 3 True"), std::string::npos) << r.output;
    // DOS times count in steps of two seconds, so the expected time is rounded down to an even
    // second: 1001 becomes 1000.
    EXPECT_NE(r.output.find("run.sh 0 0o100755 3 True " + std::to_string(st.st_mtime & ~1)),
              std::string::npos)
        << r.output;
    EXPECT_EQ(IndependentReadersReject(tmp / "out.zip"), "");
}

// Ties a level to the ZIP method expected for text that compresses well: 0 is stored, 8 is
// deflated.
struct LevelCase {
    const char *name;
    // A character, not a number: '0' asks for storing, while a zero byte leaves the choice to the
    // engine.
    char level;
    int expectedTextMethod;
};
class CompressionLevel : public ::testing::TestWithParam<LevelCase> {};

// Three files cover the choices made per entry: text that shrinks, random bytes that do not, and a
// file with nothing in it. Only the method of the text depends on the level; the other two must be
// stored at each of them.
TEST_P(CompressionLevel, StoresOrDeflatesAndKeepsTheBytes) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "text.txt", TextLikeData(200000, 4));
    WriteFile(root / "noise.bin", RandomData(50000, 5));
    WriteFile(root / "empty.txt", "");
    ZipJob job = NewJob(tmp / "out.zip", root);
    job.options.level = GetParam().level;
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_EQ(ArchiveContents(tmp / "out.zip"), TreeContents(root));
    // Reads the method from the archive's own directory, because the content comparison above
    // would pass whichever method was used.
    CommandResult r = RunPython(
        "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
        "print(' '.join('%s=%d' % (i.filename, i.compress_type) for i in z.infolist()))",
        {(tmp / "out.zip").string()});
    EXPECT_NE(r.output.find("text.txt=" + std::to_string(GetParam().expectedTextMethod)),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("noise.bin=0"), std::string::npos) << r.output;  // did not shrink
    EXPECT_NE(r.output.find("empty.txt=0"), std::string::npos) << r.output;
    EXPECT_EQ(IndependentReadersReject(tmp / "out.zip"), "");
}

INSTANTIATE_TEST_SUITE_P(Levels, CompressionLevel,
                         ::testing::Values(LevelCase{"store", '0', 0}, LevelCase{"fastest", '1', 8},
                                           LevelCase{"best", '9', 8},
                                           LevelCase{"engine_default", 0, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

// Checks the exact split into pieces, not just the joined text, since a host receives each piece
// as a separate callback.
TEST(ZipCreate, MessagesComeAsVerbRatioAndLineEndPiecesWithOneServiceCallPerFile) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "sub/a.txt", TextLikeData(10000, 6));
    WriteFile(root / "z.bin", RandomData(100, 7));
    ZipJob job = NewJob(tmp / "out.zip", root);
    job.options.verbose = 1;
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0);
    // Stops the test here if there are too few pieces, as the checks below index up to 9.
    ASSERT_GE(rec.pieces.size(), 10u) << rec.Text();
    // Each entry takes three pieces, so entries start at 0, 3 and 6, and the total follows at 9.
    EXPECT_EQ(rec.pieces[0], "adding: sub/");
    EXPECT_EQ(rec.pieces[1], " (stored 0%)");
    EXPECT_EQ(rec.pieces[2], "\n");
    EXPECT_EQ(rec.pieces[3], "adding: sub/a.txt");
    // rfind with position 0 is a "starts with" test. The percentage is left open because it
    // depends on how well the text deflates.
    EXPECT_EQ(rec.pieces[4].rfind(" (deflated ", 0), 0u) << rec.pieces[4];
    EXPECT_EQ(rec.pieces[4].back(), ')');
    EXPECT_EQ(rec.pieces[5], "\n");
    EXPECT_EQ(rec.pieces[6], "adding: z.bin");
    EXPECT_EQ(rec.pieces[7], " (stored 0%)");
    EXPECT_EQ(rec.pieces[9].rfind("total: ", 0), 0u) << rec.pieces[9];
    // The folder entry gets a service call of its own, in the same order as the messages.
    EXPECT_EQ(rec.serviced, (std::vector<std::string>{"sub/", "sub/a.txt", "z.bin"}));

    job.options.verbose = 0;
    job.options.quiet = 1;
    // Without this the second run would work on the existing archive instead of making a new one.
    fs::remove(tmp / "out.zip");
    rec = RunZip(job);
    ASSERT_EQ(rec.status, 0);
    EXPECT_TRUE(rec.pieces.empty()) << rec.Text();
}

// The harness hands out one answer per request, so the list in job.passwords plays the user: two
// equal answers confirm, two different ones are a mismatch, and a list that runs out is a cancel.
TEST(ZipCreate, EncryptsWithTheConfirmedPasswordAndRefusesAMismatch) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "secret.txt", TextLikeData(30000, 8));
    WriteFile(root / "tiny.bin", "x");
    ZipJob job = NewJob(tmp / "out.zip", root);
    job.options.encrypt = 1;
    job.passwords = {"pa ss", "pa ss"};
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    // Exactly two requests for two files: the password is asked and confirmed once per job, not
    // per entry.
    EXPECT_EQ(rec.passwordSizes,
              (std::vector<int32_t>{KIVZIP_PASSWORD_BUFFER, KIVZIP_PASSWORD_BUFFER}));
    // The password must not turn up in any printed message.
    EXPECT_EQ(rec.Text().find("pa ss"), std::string::npos);
    EXPECT_EQ(ArchiveContents(tmp / "out.zip", "pa ss"), TreeContents(root));
    EXPECT_EQ(IndependentReadersReject(tmp / "out.zip", "pa ss"), "");
    EXPECT_THROW(ArchiveContents(tmp / "out.zip", "wrong"), std::runtime_error);

    // A password longer than the buffer keeps its first 254 bytes.
    std::string longPassword(300, 'k');
    // OnPassword cuts its answer to fit the buffer. Reading back with exactly 254 characters pins
    // the length, because a key made from one byte more or less would not decrypt the entries.
    job.passwords = {longPassword, longPassword};
    job.archive = (tmp / "long.zip").string();
    ASSERT_EQ(RunZip(job).status, 0);
    EXPECT_EQ(ArchiveContents(tmp / "long.zip", std::string(254, 'k')), TreeContents(root));

    struct Refusal {
        std::vector<std::string> answers;
        int status;
    };
    // In turn: the confirmation differs, the confirmation is cancelled, and the first request is
    // cancelled. A mismatch has a status of its own, and none of the three may leave an archive
    // behind.
    for (const Refusal &refusal :
         {Refusal{{"one", "two"}, KIVZIP_ERR_BAD_OPTIONS}, Refusal{{"one"}, KIVZIP_ERR_CANCELLED},
          Refusal{{}, KIVZIP_ERR_CANCELLED}}) {
        job.passwords = refusal.answers;
        job.archive = (tmp / "refused.zip").string();
        EXPECT_EQ(RunZip(job).status, refusal.status);
        EXPECT_FALSE(fs::exists(tmp / "refused.zip"));
    }
}

TEST(ZipCreate, ConvertsLineEndsOfTextFilesOnly) {
    TempDir tmp;
    fs::path root = tmp / "root";
    // The lone CR in the last line is not part of a CRLF pair and has to survive the conversion.
    WriteFile(root / "dos.txt", "one\r\ntwo\r\nlone\rcr\r\n");
    // Mixed line ends: the CRLF after "two" must stay as it is and not grow into CR CR LF when the
    // others are converted.
    WriteFile(root / "unix.txt", "one\ntwo\r\nthree\n");
    // The length is needed because the literal holds a zero byte; without it the string would end
    // after 5 bytes. The data has both a CRLF and a bare LF, so either conversion would show if it
    // were applied.
    std::string binary("bin\r\n\0\n", 7);
    WriteFile(root / "data.bin", binary);
    ZipJob job = NewJob(tmp / "lf.zip", root);
    job.options.crlf_to_lf = 1;
    ASSERT_EQ(RunZip(job).status, 0);
    auto lf = ArchiveContents(tmp / "lf.zip");
    EXPECT_EQ(lf["dos.txt"], "one\ntwo\nlone\rcr\n");
    EXPECT_EQ(lf["data.bin"], binary);

    // A fresh job also resets the options, so the first conversion is off again.
    job = NewJob(tmp / "crlf.zip", root);
    job.options.lf_to_crlf = 1;
    ASSERT_EQ(RunZip(job).status, 0);
    auto crlf = ArchiveContents(tmp / "crlf.zip");
    EXPECT_EQ(crlf["unix.txt"], "one\r\ntwo\r\nthree\r\n");
    EXPECT_EQ(crlf["data.bin"], binary);
    // The readers check sizes and CRCs, which must describe the converted bytes and not those on
    // disk.
    EXPECT_EQ(IndependentReadersReject(tmp / "crlf.zip"), "");
}

// Hosts hand in full paths of single files: the entry never starts with '/'
// and never holds "..".
TEST(ZipCreate, AbsoluteAndDottedPathsGiveRelativeEntryNames) {
    TempDir tmp;
    WriteFile(tmp / "root/docs/a.txt", "a\n");
    WriteFile(tmp / "other/b.txt", "b\n");
    std::string absolute = (tmp / "root/docs/a.txt").string();
    // The second name leaves the root folder, which is tmp/root, and comes back down into its
    // neighbour.
    ZipJob job = NewJob(tmp / "full.zip", tmp / "root", {absolute, "../other/b.txt"});
    job.options.recurse = 0;
    job.options.no_dir_entries = 1;
    ASSERT_EQ(RunZip(job).status, 0);
    // Only the leading '/' goes from the full path, so /x/root/docs/a.txt would become
    // x/root/docs/a.txt; the relative name loses its "../".
    EXPECT_EQ(Names(ArchiveContents(tmp / "full.zip")),
              (std::set<std::string>{absolute.substr(1), "other/b.txt"}));
    job.archive = (tmp / "bare.zip").string();
    job.options.junk_folders = 1;
    ASSERT_EQ(RunZip(job).status, 0);
    EXPECT_EQ(ArchiveContents(tmp / "bare.zip"),
              (std::map<std::string, std::string>{{"a.txt", "a\n"}, {"b.txt", "b\n"}}));
}

TEST(ZipCreate, FollowsLinksToFilesButNotToFolders) {
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "sub/target.txt", "target\n");
    fs::create_symlink("target.txt", root / "sub/link.txt");
    // Points from sub back to the root, so a scan that followed it would go round through
    // sub/loop/sub/loop without end.
    fs::create_directory_symlink("..", root / "sub/loop");
    ZipRecord rec = RunZip(NewJob(tmp / "out.zip", root));
    ASSERT_EQ(rec.status, 0) << rec.Text();
    auto entries = ArchiveContents(tmp / "out.zip");
    // The link to the folder is left out altogether, without even a folder entry.
    EXPECT_EQ(Names(entries), (std::set<std::string>{"sub/", "sub/target.txt", "sub/link.txt"}));
    // The entry holds the bytes of the file the link leads to, not the link's own text
    // "target.txt".
    EXPECT_EQ(entries["sub/link.txt"], "target\n");
}

// Files above the whole-file limit are deflated in chunks on several threads;
// the chunks must join into one valid stream, encrypted or not.
TEST(ZipCreate, LargeFilesDeflatedInChunksJoinIntoOneStream) {
    TempDir tmp;
    fs::path root = tmp / "root";
    std::string big = TextLikeData(20u << 20, 9);
    // Replaces 2 MiB of the text, from 5 MiB on, with random bytes of the same length. The file
    // stays at 20 MiB but has a stretch that cannot shrink between parts that do.
    big.replace(5u << 20, 2u << 20, RandomData(2u << 20, 10));
    WriteFile(root / "big.dat", big);
    ZipJob job = NewJob(tmp / "out.zip", root);
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0) << rec.Text();
    EXPECT_EQ(IndependentReadersReject(tmp / "out.zip"), "");
    EXPECT_TRUE(EntryMatchesFile(tmp / "out.zip", "big.dat", root / "big.dat"));
    // The limit is 10 MiB. The random 2 MiB stay about as large as they are, so the 18 MiB of text
    // must fit into roughly 8 MiB.
    EXPECT_LT(fs::file_size(tmp / "out.zip"), big.size() / 2);

    job.archive = (tmp / "enc.zip").string();
    job.options.encrypt = 1;
    job.passwords = {"pw", "pw"};
    ASSERT_EQ(RunZip(job).status, 0);
    EXPECT_EQ(IndependentReadersReject(tmp / "enc.zip", "pw"), "");
    EXPECT_TRUE(EntryMatchesFile(tmp / "enc.zip", "big.dat", root / "big.dat", "pw"));
}

// A sparse file above 4 GiB needs ZIP64 records. Reading it back takes a
// while, so this runs only when KIVZIP_HEAVY_TESTS is set.
TEST(ZipCreate, Zip64ForAnEntryAbove4GiB) {
    // Only the presence of the variable counts; its value is not looked at.
    if (!std::getenv("KIVZIP_HEAVY_TESTS"))
        GTEST_SKIP() << "set KIVZIP_HEAVY_TESTS=1 to run";
    TempDir tmp;
    fs::path root = tmp / "root";
    WriteFile(root / "small.txt", "small\n");
    WriteFile(root / "sparse.bin", "head");
    // Extends the 4 bytes of "head" with zeros to 4,294,971,392 bytes, more than a 32-bit size
    // field can hold.
    fs::resize_file(root / "sparse.bin", (4ull << 30) + 4096);
    ZipJob job = NewJob(tmp / "out.zip", root);
    job.options.level = '1';
    ASSERT_EQ(RunZip(job).status, 0);
    // Called directly, without the HaveTool check that IndependentReadersReject makes, so this
    // test needs both unzip and 7zz installed.
    CommandResult r = kivtest::Run({"unzip", "-tqq", (tmp / "out.zip").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    r = kivtest::Run({"7zz", "t", (tmp / "out.zip").string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Python takes the large size from the directory and reads only the small entry, so the 4 GiB
    // are not unpacked a third time.
    r = RunPython(
        "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
        "print(z.getinfo('sparse.bin').file_size, z.read('small.txt'))",
        {(tmp / "out.zip").string()});
    EXPECT_EQ(r.output, std::to_string((4ull << 30) + 4096) + " b'small\\n'\n");
}

}  // namespace

namespace {

// More entries than the end record's 16-bit count holds. Heavy like the test
// above (70,000 files), so it runs only with KIVZIP_HEAVY_TESTS set.
TEST(ZipCreate, Zip64ForMoreThan65535Entries) {
    if (!std::getenv("KIVZIP_HEAVY_TESTS"))
        GTEST_SKIP() << "set KIVZIP_HEAVY_TESTS=1 to run";
    TempDir tmp;
    // Spreads the files over 70 folders of 1000, d0 to d69; number 69999 lands in d69 and holds
    // its own number as text.
    for (int i = 0; i < 70000; ++i)
        WriteFile(tmp / ("root/d" + std::to_string(i / 1000)) / (std::to_string(i) + ".txt"),
                  std::to_string(i));
    ZipJob job = NewJob(tmp / "out.zip", tmp / "root");
    // Folder entries would add 70 to the count checked at the end.
    job.options.no_dir_entries = 1;
    ZipRecord rec = RunZip(job);
    ASSERT_EQ(rec.status, 0);
    EXPECT_EQ(IndependentReadersReject(tmp / "out.zip"), "");
    CommandResult r = RunPython(
        "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\n"
        "print(len(z.namelist()), z.read('d69/69999.txt').decode())",
        {(tmp / "out.zip").string()});
    // A count cut to 16 bits would be 70000 - 65536 = 4464.
    EXPECT_EQ(r.output, "70000 69999\n");
}

}  // namespace
