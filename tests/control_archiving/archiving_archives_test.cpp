// End to end with the real zip engine: archives made by the control's two
// archiving methods, checked by Python's zipfile and by unzip -t.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <chrono>
#include <memory>

#include "archiving_recorder.h"
#include "control/kiv_zip.h"
#include "control_test_env.h"

namespace {

using kivtest::ArchivingRecorder;
namespace fs = std::filesystem;

// Prints, per entry, "NAME ENCRYPTED TEXT" (the text stripped, or its length
// when long) and "method NAME M" (0 stored, 8 deflated), then the comment;
// tests every entry first.
constexpr char kDescribe[] = R"(
import sys, zipfile
pwd = sys.argv[2].encode() if len(sys.argv) > 2 else None
with zipfile.ZipFile(sys.argv[1]) as z:
    if pwd: z.setpassword(pwd)
    bad = z.testzip()
    if bad: sys.exit('bad entry ' + bad)
    for i in z.infolist():
        data = b'' if i.is_dir() else z.read(i)
        text = data.decode(errors='replace').strip() if len(data) < 100 else 'length=%d' % len(data)
        print(i.filename, i.flag_bits & 1, text)
        print('method', i.filename, i.compress_type)
    print('comment=' + z.comment.decode())
)";

// Fixture with a fixed tree of five files: three at the top, one in sub and one in sub/deeper. The
// counts of 3 without subfolders and 5 with them come from this layout, so a file added in SetUp
// changes the expectations of most tests. A test makes its archive through ZipTree or the control
// itself, then reads it back through Names or Describe and the event order from the recorder.
class ArchivingArchivesTest : public testing::Test {
  protected:
    void SetUp() override {
        m_sFolder = QDir::currentPath();
        env = std::make_unique<kivtest::ControlTestEnvironment>();
        if (!env->HaveEngine("kivzip.dll") || !env->HaveEngine("kivunzip.dll"))
            GTEST_SKIP() << "the engines are not built";
        zip = std::make_unique<Kiv_Zip>();
        events = std::make_unique<ArchivingRecorder>(*zip);
        tree = env->WorkDir() / "tree";
        kivtest::WriteFile(tree / "a.txt", "alpha\n");
        kivtest::WriteFile(tree / "b.md", "bravo\n");
        // At 200000 bytes this passes the 100-byte limit of kDescribe, so it shows up as
        // "length=200000"; it is also the file that shows the effect of the level.
        kivtest::WriteFile(tree / "big.txt", kivtest::TextLikeData(200000));
        kivtest::WriteFile(tree / "sub" / "c.txt", "charlie\n");
        kivtest::WriteFile(tree / "sub" / "deeper" / "d.md", "delta\n");
        archive = env->WorkDir() / "out.zip";
    }
    void TearDown() override {
        // The recorder goes before the control it was built on, and the current folder is restored
        // before env is destroyed with the fixture.
        events.reset();
        zip.reset();
        QDir::setCurrent(m_sFolder);
    }

    static QString Q(const fs::path &p) { return QString::fromStdString(p.string()); }

    // Lines of kDescribe for the archive, sorted; fails the test when the
    // archive does not pass unzip -t.
    std::vector<std::string> Describe(const std::string &password = {}) {
        // Two independent readers check the archive: unzip tests it first, then the Python script
        // tests it again and prints the entries.
        std::vector<std::string> args = {"unzip", "-tq"};
        if (!password.empty())
            args.insert(args.end(), {"-P", password});
        args.push_back(archive.string());
        const auto tested = kivtest::Run(args);
        // A failed check here does not stop the helper, so the script's output is still gathered
        // and reported.
        EXPECT_EQ(tested.exitCode, 0) << tested.output;
        std::vector<std::string> pyArgs = {archive.string()};
        if (!password.empty())
            pyArgs.push_back(password);
        const auto described = kivtest::RunPython(kDescribe, pyArgs);
        EXPECT_EQ(described.exitCode, 0) << described.output;
        std::vector<std::string> lines;
        std::string line;
        // A line counts only once its newline arrives; print ends each one, the comment line
        // included.
        for (char ch : described.output) {
            if (ch == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += ch;
            }
        }
        // Sorting makes the result independent of the entry order in the archive, so a caller may
        // compare the whole vector.
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Gives the sorted names of the file entries; folder entries, whose names end in a slash, are
    // left out.
    std::vector<std::string> Names() {
        const auto listed = kivtest::RunPython(
            "import sys, zipfile\n"
            "print('\\n'.join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() "
            "if not n.endswith('/'))))\n",
            {archive.string()});
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        std::vector<std::string> names;
        std::string line;
        for (char ch : listed.output) {
            if (ch == '\n') {
                // With no file entries the script still prints one empty line, which must not
                // become a name.
                if (!line.empty())
                    names.push_back(line);
                line.clear();
            } else {
                line += ch;
            }
        }
        return names;
    }

    // Runs ZipDirectory on the fixture's tree and archive. It does not delete an existing archive:
    // a test that wants a fresh one removes it first, and one that tests updating leaves it in
    // place.
    bool ZipTree(bool subfolders, const QString &password = {}, const QString &comment = {},
                 short level = 6, bool newer = false) {
        QString folder = Q(tree);
        return zip->ZipDirectory(Q(archive), folder, subfolders, password, comment, level, newer);
    }

    std::unique_ptr<kivtest::ControlTestEnvironment> env;
    std::unique_ptr<Kiv_Zip> zip;
    std::unique_ptr<ArchivingRecorder> events;
    // Names and Describe read whatever archive points to, so a test that writes elsewhere has to
    // repoint it.
    fs::path tree, archive;
    QString m_sFolder;
};

TEST_F(ArchivingArchivesTest, DirectoryWithAndWithoutSubfolders) {
    ASSERT_TRUE(ZipTree(false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.md", "big.txt"}));
    EXPECT_EQ(events->completions, (std::vector<int>{0}));
    // One progress event comes per file, here for the three at the top.
    EXPECT_EQ(events->progress.size(), 3u);

    fs::remove(archive);
    // Without clearing, the events of the first job would be mixed into the order checked below.
    events->Clear();
    ASSERT_TRUE(ZipTree(true));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.md", "big.txt", "sub/c.txt",
                                                 "sub/deeper/d.md"}));
    const auto lines = Describe();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sub/c.txt 0 charlie"), lines.end());
    // ZipComplete first, then the listing of the new archive.
    ASSERT_GE(events->log.size(), 3u);
    // Everything before the first "complete" must be progress, which proves that no entry of the
    // listing came early.
    const auto complete = std::find(events->log.begin(), events->log.end(), "complete");
    ASSERT_NE(complete, events->log.end());
    EXPECT_TRUE(std::all_of(events->log.begin(), complete,
                            [](const std::string &e) { return e == "progress"; }));
    EXPECT_EQ(events->log.back(), "listed");
    // Five is the number of files; the two subfolders add no entry event of their own.
    EXPECT_EQ(std::count(complete, events->log.end(), std::string("entry")), 5);
}

TEST_F(ArchivingArchivesTest, EntryTotalOnlyWhenAskedFor) {
    std::vector<int> totals;
    // The handler also writes into the recorder's log, so the total can be placed in order against
    // the progress events. It holds totals by reference and stays connected until zip is
    // destroyed, so no job may run after the test body.
    QObject::connect(zip.get(), &Kiv_Zip::ZipEntryTotal, [&](int entries) {
        totals.push_back(entries);
        events->log.push_back("total");
    });
    ASSERT_TRUE(ZipTree(true));
    EXPECT_TRUE(totals.empty());

    fs::remove(archive);
    events->Clear();
    Kiv_Zip::ZipScanOptions options;
    options.ReportEntryTotal = true;
    zip->SetZipScanOptions(options);
    ASSERT_TRUE(ZipTree(true));
    // Before the first progress, and not an event of its own there.
    EXPECT_EQ(totals, (std::vector<int>{5}));
    ASSERT_FALSE(events->log.empty());
    EXPECT_EQ(events->log.front(), "total");
    ASSERT_EQ(events->progress.size(), 5u);
    // The count in the last progress event agrees with the total announced at the start.
    EXPECT_EQ(events->progress.back().fileCount, 5);
}

TEST_F(ArchivingArchivesTest, WildCardsPickTheFiles) {
    // The pattern applies at every depth: it picks b.md at the top and d.md two folders down.
    zip->AddZipFileWildCards(QStringLiteral("*.md"));
    ASSERT_TRUE(ZipTree(true));
    EXPECT_EQ(Names(), (std::vector<std::string>{"b.md", "sub/deeper/d.md"}));
}

TEST_F(ArchivingArchivesTest, CollectedFilesWithAndWithoutFolderNames) {
    // ZipSingleFile works from the base folder ZipDirectory left behind.
    ASSERT_TRUE(ZipTree(false));
    // Only the base folder was wanted from that first job, so its archive goes.
    fs::remove(archive);
    events->Clear();
    zip->ClearFilesToZip();
    zip->AddFileToZip(QStringLiteral("a.txt"));
    zip->AddFileToZip(QStringLiteral("sub/c.txt"));
    zip->AddFileToZip(QStringLiteral("sub/deeper/d.md"));
    ASSERT_TRUE(zip->ZipSingleFile(Q(archive)));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "sub/c.txt", "sub/deeper/d.md"}));
    ASSERT_EQ(events->progress.size(), 3u);
    // Percent counts files, not bytes: one of three gives 33, while a.txt with 6 of the 20 bytes
    // would give 30.
    EXPECT_EQ(events->progress[0].percent, 33);
    EXPECT_EQ(events->progress[2].percent, 100);
    EXPECT_TRUE(events->progress[0].text.startsWith(QStringLiteral("Adding")))
        << events->progress[0].text.toStdString();
    EXPECT_EQ(events->log.back(), "listed");

    fs::remove(archive);
    zip->ClearFilesToZip();
    zip->AddFileToZip(QStringLiteral("sub/c.txt"));
    zip->AddFileToZip(QStringLiteral("sub/deeper/d.md"));
    // The last argument drops the folder part of each name. The files are still found through
    // their relative paths, as the base folder is unchanged.
    ASSERT_TRUE(zip->ZipSingleFile(Q(archive), {}, {}, false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"c.txt", "d.md"}));
}

TEST_F(ArchivingArchivesTest, PasswordPaddedOrBlankAndComment) {
    // Both texts are trimmed at the ends only: the password becomes "s3cret", and the space inside
    // "Release 1" stays.
    ASSERT_TRUE(ZipTree(false, QStringLiteral("  s3cret  "), QStringLiteral(" Release 1 ")));
    const auto lines = Describe("s3cret");
    // The 1 is the encryption bit of the entry's flags.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "a.txt 1 alpha"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "comment=Release 1"), lines.end());
    // Describe expects success, so the attempt that must fail runs unzip directly.
    const auto wrong = kivtest::Run({"unzip", "-tq", "-P", "  s3cret  ", archive.string()});
    EXPECT_NE(wrong.exitCode, 0) << "the padding must not be part of the password";

    fs::remove(archive);
    // A password of blanks trims to nothing and then means no encryption, which the 0 in the entry
    // line shows.
    ASSERT_TRUE(ZipTree(false, QStringLiteral("    "), QStringLiteral("   ")));
    const auto plain = Describe();
    EXPECT_NE(std::find(plain.begin(), plain.end(), "a.txt 0 alpha"), plain.end());
    EXPECT_NE(std::find(plain.begin(), plain.end(), "comment="), plain.end());
}

TEST_F(ArchivingArchivesTest, LevelZeroStoresAndNinePacks) {
    ASSERT_TRUE(ZipTree(false, {}, {}, 0));
    auto lines = Describe();
    for (const char *name : {"a.txt", "b.md", "big.txt"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("method ") + name + " 0"),
                  lines.end())
            << name;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "big.txt 0 length=200000"), lines.end());
    // The size is taken before the archive is removed. It holds the 200000 bytes uncompressed, and
    // the 12 bytes of the two small files hardly matter to the comparison.
    const auto stored = fs::file_size(archive);

    fs::remove(archive);
    zip->ClearFilesToZip();  // ZipDirectory left its "*.*" collected
    zip->AddFileToZip(QStringLiteral("big.txt"));
    ASSERT_TRUE(zip->ZipSingleFile(Q(archive), {}, {}, true, 9));
    lines = Describe();
    // Comparing the whole vector also proves that big.txt is the only entry and that there is no
    // comment.
    EXPECT_EQ(lines, (std::vector<std::string>{"big.txt 0 length=200000",
                                               "comment=", "method big.txt 8"}));
    EXPECT_LT(fs::file_size(archive), stored / 2);
}

TEST_F(ArchivingArchivesTest, UpdateOnlyNewerReplacesOnlyChangedFiles) {
    // Every file gets one old time on a whole ten seconds, which archive
    // timestamps (two-second steps) hold exactly.
    const auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
    // Subtracting the remainder works on either side of the clock's epoch: a count of 1237 loses 7
    // and gives 1230, and -1237 has remainder -7 and gives -1230. The hour is a multiple of ten as
    // well.
    const auto old =
        now - std::chrono::hours(1) - now.time_since_epoch() % std::chrono::seconds(10);
    for (const char *name : {"a.txt", "b.md", "big.txt"}) fs::last_write_time(tree / name, old);
    ASSERT_TRUE(ZipTree(false));
    // a.txt changes and is newer than its entry; b.md changes but keeps its
    // old time, so it stays as archived.
    kivtest::WriteFile(tree / "a.txt", "alpha 2\n");
    // Writing sets the time to now, so it is set after the write. Ten minutes is far beyond the
    // two-second step, and the file still lies in the past.
    fs::last_write_time(tree / "a.txt", old + std::chrono::minutes(10));
    kivtest::WriteFile(tree / "b.md", "bravo 2\n");
    // Without this the write's own time would make b.md newer than its entry, and it would be
    // replaced.
    fs::last_write_time(tree / "b.md", old);

    events->Clear();
    // The archive is not removed before this call, because its entries are what the file times are
    // compared with.
    ASSERT_TRUE(ZipTree(false, {}, {}, 6, true));
    const auto lines = Describe();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "a.txt 0 alpha 2"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "b.md 0 bravo"), lines.end());
    // Only a.txt is worked on; the two skipped files give no progress event.
    ASSERT_EQ(events->progress.size(), 1u);
    EXPECT_TRUE(events->progress[0].text.startsWith(QStringLiteral("Compressing")))
        << events->progress[0].text.toStdString();
}

TEST_F(ArchivingArchivesTest, RelativeArchiveNameLandsInTheZippedFolder) {
    // The folder becomes the current folder, so the name resolves there, the
    // listing finds it, and the archive does not take itself in.
    QString folder = Q(tree);
    ASSERT_TRUE(zip->ZipDirectory(QStringLiteral("self.zip"), folder, true));
    // Repointed so that Names reads the archive that was written into the tree.
    archive = tree / "self.zip";
    ASSERT_TRUE(fs::exists(archive));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.md", "big.txt", "sub/c.txt",
                                                 "sub/deeper/d.md"}));
    EXPECT_EQ(events->log.back(), "listed");
    EXPECT_EQ(std::count(events->log.begin(), events->log.end(), std::string("entry")), 5);
}

TEST_F(ArchivingArchivesTest, FailedJobOnAnExistingArchiveKeepsAndListsIt) {
    ASSERT_TRUE(ZipTree(false));
    events->Clear();
    zip->ClearFilesToZip();
    // The missing file is the only one collected, so the job has nothing it can add.
    zip->AddFileToZip(QStringLiteral("no-such-file.txt"));
    EXPECT_FALSE(zip->ZipSingleFile(Q(archive)));
    // A failed job still reports completion exactly once, with a nonzero code, and the listing
    // follows it.
    ASSERT_EQ(events->completions.size(), 1u);
    EXPECT_NE(events->completions[0], 0);
    EXPECT_EQ(events->log.back(), "listed");
    // The three entries are those of the first job, unchanged by the failure.
    EXPECT_EQ(std::count(events->log.begin(), events->log.end(), std::string("entry")), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.md", "big.txt"}));
}

TEST_F(ArchivingArchivesTest, ListingAfterTheJobCanBeTurnedOff) {
    EXPECT_TRUE(zip->ListAfterZip());
    zip->SetListAfterZip(false);
    ASSERT_TRUE(ZipTree(false));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.md", "big.txt"}));
    // Turning the listing off leaves the completion event in place.
    EXPECT_EQ(events->completions, (std::vector<int>{0}));
    EXPECT_EQ(std::count(events->log.begin(), events->log.end(), std::string("entry")), 0);
    EXPECT_EQ(std::count(events->log.begin(), events->log.end(), std::string("listed")), 0);

    zip->SetListAfterZip(true);
    events->Clear();
    // The archive from the first job is still there, so its three files are replaced and two are
    // added; duplicates would give eight entries instead of five.
    ASSERT_TRUE(ZipTree(true));
    EXPECT_EQ(events->log.back(), "listed");
    EXPECT_EQ(std::count(events->log.begin(), events->log.end(), std::string("entry")), 5);
}

}  // namespace
