// cUnzip through the real engine, on archives made by independent tools
// (Python's zipfile, `zip`), checked against what those tools recorded.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "bridges/unzip/c_unzip.h"
#include "bridges/unzip/m_unzip.h"
#include "control_test_env.h"
#include "platform/ole_date.h"
#include "runtime/control_globals.h"
#include "runtime/kiv_error.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
using kivtest::ReadFile;
using kivtest::RunPython;
using kivtest::WriteFile;

// QString::fromStdString reads the bytes as UTF-8, so the path text has to be UTF-8 for a name to
// survive the round trip between the file system and the wrapper.
QString Q(const fs::path &path) {
    return QString::fromStdString(path.string());
}

// Fixture for tests that run the built engine. SetUp points the global system folder at the engine
// and creates an empty output folder, a test writes its archive into work_ and drives a cUnzip
// over it, and TearDown clears the global state that would otherwise carry over into the next
// test.
class RealEngine : public testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once, so work_ and out_ stay empty and the test body
        // does not run. TearDown still runs, so it must cope with a setup that stopped here.
        if (!env_.HaveEngine("kivunzip.dll"))
            GTEST_SKIP() << "the unzip engine is not built";
        kiv::g_sSystemFolder = Q(env_.SystemDir()) + u'/';
        work_ = env_.WorkDir();
        out_ = work_ / "out";
        fs::create_directories(out_);
    }
    void TearDown() override {
        kiv::g_sSystemFolder.clear();
        // The active wrapper is held in a module-level variable that outlives the test. Dropping
        // it here keeps the next test from starting with this test's object.
        mUnzip::m_cActiveUnzip.reset();
    }

    // Writes an archive with Python's zipfile: (name, content, method, date)
    // per entry; names ending in '/' become folder entries.
    void MakeArchive(const fs::path &archive, const std::string &entries) {
        // The entries arrive as Python source and go through eval, so callers can write
        // expressions such as bytes(range(256)) * 12 instead of spelling the data out. A method
        // other than 'deflate' means stored. For folder names the attribute value puts the Unix
        // mode (directory, 0755) in the upper 16 bits and the DOS directory bit in the lower ones.
        const std::string script = R"(
import sys, zipfile
entries = eval(sys.argv[2])
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, data, method, when in entries:
        info = zipfile.ZipInfo(name, date_time=when)
        info.compress_type = zipfile.ZIP_DEFLATED if method == 'deflate' else zipfile.ZIP_STORED
        if name.endswith('/'):
            info.external_attr = 0o40755 << 16 | 0x10
        z.writestr(info, data)
)";
        // A fatal assertion leaves only this helper, not the calling test. The script's output is
        // attached so that a Python error can be read in the test log.
        const auto result = RunPython(script, {archive.string(), entries});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    // What Python's zipfile reads from an archive: one line per file entry,
    // name size packed crc year month day hour minute encrypted.
    std::vector<std::string> Describe(const fs::path &archive) {
        // Fields are separated by blanks and later split on blanks, so entry names in archives
        // checked this way must not contain any. Folder entries are left out because the wrapper's
        // listing is expected to hold files only. The date is cut after the minute, and bit 0 of
        // the flags marks an encrypted entry.
        const auto result = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        if not i.is_dir():
            print(i.filename, i.file_size, i.compress_size, i.CRC, *i.date_time[:5], i.flag_bits & 1)
)",
                                      {archive.string()});
        // EXPECT and not ASSERT, because fatal assertions can be used only in functions that
        // return void.
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::string> lines;
        std::istringstream in(result.output);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // The listing of the archive through cUnzip, field by field against what
    // Python's zipfile reads from it.
    void ExpectListingMatchesPython(const fs::path &archive) {
        const auto expected = Describe(archive);
        // Without this check a failed script and an empty listing would agree on zero entries, and
        // the loop below would pass without comparing anything.
        ASSERT_FALSE(expected.empty());
        auto wrapper = Listed(archive);
        // Fatal, because the loop pairs entries by position: both listings must have the same
        // length and keep the archive's order.
        ASSERT_EQ(static_cast<size_t>(wrapper->FileCount()), expected.size());
        for (int32_t i = 1; i <= wrapper->FileCount(); ++i) {
            // The wrapper counts entries from 1 and the vector from 0, hence the minus one.
            std::istringstream line(expected[static_cast<size_t>(i) - 1]);
            std::string path;
            int64_t size, packed;
            uint32_t crc;
            int y, m, d, h, mi, encrypted;
            line >> path >> size >> packed >> crc >> y >> m >> d >> h >> mi >> encrypted;
            // The split is at the last slash: 'a/b/c.txt' gives folder 'a/b' and name 'c.txt',
            // while 'top.bin' has no slash and gives an empty folder and the whole path as its
            // name.
            const auto slash = path.rfind('/');
            const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash);
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            SCOPED_TRACE(path);
            EXPECT_EQ(wrapper->FileName(i), QString::fromStdString(name));
            EXPECT_EQ(wrapper->FileDirectory(i), QString::fromStdString(folder));
            EXPECT_EQ(wrapper->FileSize(i), size);
            EXPECT_EQ(wrapper->FilePackedSize(i), packed);
            EXPECT_EQ(wrapper->FileCRC(i), crc);
            // The expected date has no seconds, so an entry stored as 13:45:30 must be listed as
            // 13:45.
            EXPECT_DOUBLE_EQ(wrapper->FileDate(i), kiv::OleDateFromParts(y, m, d, h, mi));
            EXPECT_EQ(wrapper->FileEncrypted(i), encrypted != 0);
            EXPECT_FALSE(wrapper->FileCompressionMethod(i).isEmpty());
            // The ratio is the packed size as a percentage of the original, not the space saved: a
            // stored entry of 3072 bytes gives 100. Size zero is handled first to avoid dividing
            // by zero. The tolerance of 1 below allows for a ratio that is truncated where this
            // one is rounded.
            const int ratio = size == 0 ? 0 : static_cast<int>(std::lround(100.0 * packed / size));
            EXPECT_NEAR(wrapper->FileCompressionRatio(i), ratio, 1);
        }
    }

    // A listed wrapper for the archive.
    std::shared_ptr<cUnzip> Listed(const fs::path &archive) {
        auto wrapper = std::make_shared<cUnzip>();
        // The archive has to be set before Directory, which fills the listing that FileCount and
        // the per-entry getters read. Entries start out selected, so tests only switch off what
        // they do not want.
        wrapper->setZipFile(Q(archive));
        EXPECT_EQ(wrapper->Directory(), 0);
        return wrapper;
    }

    kivtest::ControlTestEnvironment env_;
    // Both are set in SetUp and stay empty if it skips. out_ lies inside work_, apart from the
    // archives and source files, so a count of files in out_ sees only what was extracted or put
    // there on purpose.
    fs::path work_, out_;
};

// Five entries of which four are files: the folder entry must not show up in the listing. The rest
// cover a deflated file of 20000 repetitive bytes, a stored one of 3072 bytes, a nested path, an
// empty file, a leap day and years on both sides of 2000.
const char kMixedEntries[] = R"([
    ('docs/', b'', 'store', (2020, 1, 1, 0, 0, 0)),
    ('docs/readme.txt', b'hello zip ' * 2000, 'deflate', (2019, 7, 4, 13, 45, 30)),
    ('top.bin', bytes(range(256)) * 12, 'store', (2031, 12, 31, 23, 59, 58)),
    ('a/b/c.txt', b'deep', 'deflate', (1998, 3, 2, 14, 5, 0)),
    ('empty.txt', b'', 'store', (2000, 2, 29, 0, 0, 0)),
])";

TEST_F(RealEngine, ListingOfAZipfileArchiveMatchesPython) {
    const fs::path archive = work_ / "mixed.zip";
    MakeArchive(archive, kMixedEntries);
    ExpectListingMatchesPython(archive);
}

// Archives from the zip tool: a folder tree, and the same streamed to a pipe
// (sizes and CRCs in data descriptors after each entry).
TEST_F(RealEngine, ListingOfZipToolArchivesMatchesPython) {
    if (!kivtest::HaveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    fs::create_directories(work_ / "tree/sub/deeper");
    WriteFile(work_ / "tree/top.txt", kivtest::TextLikeData(20000));
    WriteFile(work_ / "tree/sub/noise.bin", kivtest::RandomData(5000));
    WriteFile(work_ / "tree/sub/deeper/empty", "");
    // An even second: zip rounds an odd one up in the entry's DOS time, which
    // at :59 moves it into the next minute while the engine lists the exact
    // time from the extended timestamp.
    ASSERT_EQ(kivtest::Run({"touch", "-d", "2021-03-04 05:06:58", "tree/top.txt",
                            "tree/sub/noise.bin", "tree/sub/deeper/empty"},
                           {}, work_)
                  .exitCode,
              0);
    ASSERT_EQ(kivtest::Run({"zip", "-q", "-r", "tree.zip", "tree"}, {}, work_).exitCode, 0);
    ExpectListingMatchesPython(work_ / "tree.zip");

    // With '-' as the archive name zip writes to standard output, which the script directs into a
    // file. sys.exit passes zip's own exit code on, so a failure there shows up in the assertion
    // below.
    const auto streamed = RunPython(R"(
import subprocess, sys
with open('streamed.zip', 'wb') as out:
    sys.exit(subprocess.run(['zip', '-q', '-', 'tree/top.txt', 'tree/sub/noise.bin'],
                            stdout=out).returncode)
)",
                                    {}, work_);
    ASSERT_EQ(streamed.exitCode, 0) << streamed.output;
    ExpectListingMatchesPython(work_ / "streamed.zip");
}

TEST_F(RealEngine, EncryptedEntriesAreFlagged) {
    if (!kivtest::HaveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    WriteFile(work_ / "secret.txt", "classified");
    WriteFile(work_ / "open.txt", "public");
    // Two runs on the same archive: -P encrypts only what its own run adds, so the second run
    // appends a plain entry after the encrypted one. The checks below rely on that order.
    ASSERT_EQ(
        kivtest::Run({"zip", "-q", "-P", "pw", "locked.zip", "secret.txt"}, {}, work_).exitCode, 0);
    ASSERT_EQ(kivtest::Run({"zip", "-q", "locked.zip", "open.txt"}, {}, work_).exitCode, 0);
    auto wrapper = Listed(work_ / "locked.zip");
    ASSERT_EQ(wrapper->FileCount(), 2);
    EXPECT_EQ(wrapper->FileName(1), QStringLiteral("secret.txt"));
    EXPECT_TRUE(wrapper->FileEncrypted(1));
    EXPECT_FALSE(wrapper->FileEncrypted(2));
}

TEST_F(RealEngine, ExtractsOnlyTheSelectedEntries) {
    const fs::path archive = work_ / "pick.zip";
    // The names are chosen to go wrong if they were taken as patterns: '[draft].txt' would match
    // 'd.txt', since d is one of the bracketed characters, and 'star*.txt' would match
    // 'starlight.txt'.
    MakeArchive(archive, R"([
        ('a/b/c.txt', b'deep', 'deflate', (2020, 1, 1, 0, 0, 0)),
        ('a/other.txt', b'other', 'deflate', (2020, 1, 1, 0, 0, 0)),
        ('[draft].txt', b'draft', 'store', (2020, 1, 1, 0, 0, 0)),
        ('d.txt', b'd', 'store', (2020, 1, 1, 0, 0, 0)),
        ('star*.txt', b'star', 'store', (2020, 1, 1, 0, 0, 0)),
        ('starlight.txt', b'light', 'store', (2020, 1, 1, 0, 0, 0)),
    ])");
    auto wrapper = Listed(archive);
    ASSERT_EQ(wrapper->FileCount(), 6);
    // Leaves entries 1, 3 and 5 selected; the entries their names would match as patterns are
    // among those switched off.
    for (int32_t i : {2, 4, 6}) wrapper->setFileSelected(i, false);
    wrapper->setUnzipFolder(Q(out_));
    wrapper->setUseFolderNames(true);
    int messages = 0;
    QObject::connect(wrapper.get(), &cUnzip::Progress, [&] { ++messages; });
    EXPECT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(ReadFile(out_ / "a/b/c.txt"), "deep");
    EXPECT_EQ(ReadFile(out_ / "[draft].txt"), "draft");
    EXPECT_EQ(ReadFile(out_ / "star*.txt"), "star");
    // Names are not patterns: the selection matched nothing else.
    EXPECT_FALSE(fs::exists(out_ / "a/other.txt"));
    EXPECT_FALSE(fs::exists(out_ / "d.txt"));
    EXPECT_FALSE(fs::exists(out_ / "starlight.txt"));
    // One message for each extracted entry. This has to be checked before the second Unzip below,
    // because the handler stays connected and would go on counting.
    EXPECT_EQ(messages, 3);

    // Without folder names everything lands in the extraction folder.
    const fs::path flat = work_ / "flat";
    fs::create_directories(flat);
    // The listing and the selection carry over from the first run, so only the target folder and
    // the folder option change: 'a/b/c.txt' now ends up as 'c.txt'.
    wrapper->setUnzipFolder(Q(flat));
    wrapper->setUseFolderNames(false);
    EXPECT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(ReadFile(flat / "c.txt"), "deep");
    EXPECT_FALSE(fs::exists(flat / "a"));
}

TEST_F(RealEngine, SelectionIgnoresEntriesThatDifferOnlyInCase) {
    const fs::path archive = work_ / "case.zip";
    MakeArchive(archive, R"([
        ('Docs/A.txt', b'upper', 'store', (2020, 1, 1, 0, 0, 0)),
        ('docs/a.txt', b'lower', 'store', (2020, 1, 1, 0, 0, 0)),
        ('other.txt', b'other', 'store', (2020, 1, 1, 0, 0, 0)),
    ])");
    auto wrapper = Listed(archive);
    ASSERT_EQ(wrapper->FileCount(), 3);
    wrapper->setFileSelected(2, false);
    wrapper->setFileSelected(3, false);
    // With case ignored, the name of entry 1 also fits entry 2. The selection must still yield
    // entry 1 alone.
    wrapper->setCaseSensitiveFileNames(false);
    wrapper->setUnzipFolder(Q(out_));
    wrapper->setUseFolderNames(true);
    EXPECT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(ReadFile(out_ / "Docs/A.txt"), "upper");
    // This tells 'docs' from 'Docs' only on a case-sensitive file system; elsewhere the extracted
    // 'Docs' would answer to both names.
    EXPECT_FALSE(fs::exists(out_ / "docs"));
    EXPECT_FALSE(wrapper->CaseSensitiveFileNames());  // the host's option is its own
}

// Stored paths that folder and name alone do not give back: a backslash is
// part of a name here, and a leading '/' is dropped from the listed folder.
TEST_F(RealEngine, SelectedEntriesReachTheEngineAsStored) {
    const fs::path archive = work_ / "stored.zip";
    // The raw string hands both backslashes to Python, whose own literal turns them into one, so
    // the stored name is x/y\z.txt. The C++ literals below likewise stand for a single backslash.
    MakeArchive(archive, R"([
        ('x/y\\z.txt', b'inner', 'store', (2020, 1, 1, 0, 0, 0)),
        ('/lead.txt', b'lead', 'store', (2020, 1, 1, 0, 0, 0)),
        ('x/other.txt', b'other', 'store', (2020, 1, 1, 0, 0, 0)),
    ])");
    auto wrapper = Listed(archive);
    ASSERT_EQ(wrapper->FileCount(), 3);
    EXPECT_EQ(wrapper->FileDirectory(1), QStringLiteral("x"));
    EXPECT_EQ(wrapper->FileName(1), QStringLiteral("y\\z.txt"));
    // QString compares null and empty strings as equal, so either one passes.
    EXPECT_EQ(wrapper->FileDirectory(2), QString());
    EXPECT_EQ(wrapper->FileName(2), QStringLiteral("lead.txt"));
    wrapper->setFileSelected(3, false);
    wrapper->setUnzipFolder(Q(out_));
    wrapper->setUseFolderNames(true);
    QStringList messages;
    QObject::connect(wrapper.get(), &cUnzip::Progress,
                     [&](int32_t, const QString &text) { messages.append(text); });
    EXPECT_EQ(wrapper->Unzip(), 1);  // a warning: the leading '/' was dropped on writing
    // Status 1 does not say what the warning was about, so the messages are searched as well: a
    // selected name that failed to match its entry would be reported there.
    EXPECT_TRUE(messages.filter(QStringLiteral("no entry matches")).isEmpty())
        << messages.join(u'|').toStdString();
    EXPECT_EQ(ReadFile(out_ / "x" / "y\\z.txt"), "inner");
    EXPECT_EQ(ReadFile(out_ / "lead.txt"), "lead");
    EXPECT_FALSE(fs::exists(out_ / "x/other.txt"));
}

TEST_F(RealEngine, SelectionsUpTo1023NamesReachTheEngine) {
    const fs::path archive = work_ / "many.zip";
    // Numbering starts at 1 so that the number in a file name equals the entry's index in the
    // listing. The folder is the remainder by 7, which puts entry 2 in d2 and entry 3 in d3.
    const auto made = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(1, 1026):
        z.writestr('d%d/f%d.txt' % (i % 7, i), str(i))
)",
                                {archive.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto wrapper = Listed(archive);
    ASSERT_EQ(wrapper->FileCount(), 1025);
    wrapper->setUnzipFolder(Q(out_));
    wrapper->setUseFolderNames(true);
    wrapper->setFileSelected(1, false);
    wrapper->setFileSelected(2, false);  // 1,023 names
    EXPECT_EQ(wrapper->Unzip(), 0);
    size_t files = 0;
    // The walk also visits the folders d0 to d6, so only regular files are counted.
    for (const auto &item : fs::recursive_directory_iterator(out_))
        if (item.is_regular_file())
            ++files;
    EXPECT_EQ(files, 1023u);
    EXPECT_FALSE(fs::exists(out_ / "d2/f2.txt"));
    EXPECT_EQ(ReadFile(out_ / "d3/f3.txt"), "3");
}

// One way of answering the overwrite prompt, with the outcome expected for two files that already
// exist.
struct OverwriteCase {
    const char *name;
    // 0 means that no handler is connected at all, not that a handler answers 0. expectedAsks is
    // not looked at in that case.
    int32_t answer;
    int expectedAsks;
    bool overwritten;
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// OverwriteCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const OverwriteCase &c, std::ostream *out) {
    *out << c.name;
}

class OverwriteAnswer : public RealEngine, public testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteAnswer, DecidesWhatHappensToExistingFiles) {
    const OverwriteCase &c = GetParam();
    const fs::path archive = work_ / "new.zip";
    MakeArchive(archive, R"([
        ('one.txt', b'new one', 'deflate', (2020, 1, 1, 0, 0, 0)),
        ('two.txt', b'new two', 'deflate', (2020, 1, 1, 0, 0, 0)),
    ])");
    // Old and new contents have the same length, so only reading the files back shows which
    // version is there.
    WriteFile(out_ / "one.txt", "old one");
    WriteFile(out_ / "two.txt", "old two");
    auto wrapper = Listed(archive);
    wrapper->setUnzipFolder(Q(out_));
    wrapper->setPromptToOverwrite(true);
    std::vector<QString> asked;
    if (c.answer != 0)
        QObject::connect(wrapper.get(), &cUnzip::OverwritePrompt,
                         [&](const QString &file, int32_t &response) {
                             asked.push_back(file);
                             response = c.answer;
                         });
    wrapper->Unzip();
    if (c.answer != 0) {
        // Fatal, because the next line reads the first element. The prompt is expected to carry
        // the full target path, and to come for the entries in archive order.
        ASSERT_EQ(static_cast<int>(asked.size()), c.expectedAsks);
        EXPECT_EQ(asked[0], Q(out_ / "one.txt"));
    }
    EXPECT_EQ(ReadFile(out_ / "one.txt"), c.overwritten ? "new one" : "old one");
    EXPECT_EQ(ReadFile(out_ / "two.txt"), c.overwritten ? "new two" : "old two");
}

// 100 and 102 settle one file, so two existing files lead to two prompts; 103 and 104 settle the
// remaining files too, so one prompt is enough. With no answer the old files stay. The case name
// becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Answers, OverwriteAnswer,
                         testing::Values(OverwriteCase{"NobodyAnswers", 0, 0, false},
                                         OverwriteCase{"KeepThis", 100, 2, false},
                                         OverwriteCase{"OverwriteThis", 102, 2, true},
                                         OverwriteCase{"OverwriteAll", 103, 1, true},
                                         OverwriteCase{"KeepAll", 104, 1, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Adds an archive whose two entries share one password, and a handler that plays the user. Tests
// set typed_ or cancel_ and then call Unzip; the handler reads both members when the request
// arrives, so setting them after SetUp is early enough.
class EncryptedArchive : public RealEngine {
  protected:
    void SetUp() override {
        RealEngine::SetUp();
        // A skip in the base SetUp returns only from that function. Without this check the code
        // below would go on with empty paths and no engine.
        if (IsSkipped())
            return;
        if (!kivtest::HaveTool("zip"))
            GTEST_SKIP() << "zip is not installed";
        WriteFile(work_ / "a.txt", "alpha secret");
        WriteFile(work_ / "b.txt", "beta secret");
        ASSERT_EQ(kivtest::Run({"zip", "-q", "-P", "open sesame", "locked.zip", "a.txt", "b.txt"},
                               {}, work_)
                      .exitCode,
                  0);
        wrapper_ = Listed(work_ / "locked.zip");
        wrapper_->setUnzipFolder(Q(out_));
        QObject::connect(wrapper_.get(), &cUnzip::PasswordRequest,
                         [this](QString &password, bool &cancel) {
                             ++asked_;
                             password = typed_;
                             cancel = cancel_;
                         });
    }
    std::shared_ptr<cUnzip> wrapper_;
    QString typed_;
    bool cancel_ = false;
    int asked_ = 0;
};

TEST_F(EncryptedArchive, RightPasswordExtracts) {
    // The blank between the two words belongs to the password and has to survive the trimming.
    typed_ = QStringLiteral("  open sesame ");  // blanks around are dropped
    EXPECT_EQ(wrapper_->Unzip(), 0);
    EXPECT_EQ(ReadFile(out_ / "a.txt"), "alpha secret");
    EXPECT_EQ(ReadFile(out_ / "b.txt"), "beta secret");
    // How often the request comes for two entries with the same password is left open; it only has
    // to come.
    EXPECT_GE(asked_, 1);
}

TEST_F(EncryptedArchive, WrongPasswordExtractsNothing) {
    typed_ = QStringLiteral("guess");
    EXPECT_NE(wrapper_->Unzip(), 0);
    EXPECT_FALSE(fs::exists(out_ / "a.txt"));
    EXPECT_FALSE(fs::exists(out_ / "b.txt"));
}

TEST_F(EncryptedArchive, DeclinedPasswordIsAskedOnce) {
    cancel_ = true;
    // Declining has a status of its own, 82. Both entries are encrypted, so a single request shows
    // that the refusal holds for the whole run and not just for the first entry.
    EXPECT_EQ(wrapper_->Unzip(), 82);
    EXPECT_EQ(asked_, 1);
    EXPECT_FALSE(fs::exists(out_ / "a.txt"));
    EXPECT_FALSE(fs::exists(out_ / "b.txt"));
}

TEST_F(RealEngine, CancelStopsTheExtraction) {
    const fs::path archive = work_ / "three.zip";
    MakeArchive(archive, R"([
        ('1.txt', b'1', 'store', (2020, 1, 1, 0, 0, 0)),
        ('2.txt', b'2', 'store', (2020, 1, 1, 0, 0, 0)),
        ('3.txt', b'3', 'store', (2020, 1, 1, 0, 0, 0)),
    ])");
    auto wrapper = Listed(archive);
    wrapper->setUnzipFolder(Q(out_));
    std::vector<QString> entries;
    QObject::connect(wrapper.get(), &cUnzip::Cancel, [&](const QString &entry, bool &cancel) {
        entries.push_back(entry);
        // False for the first entry, true for the second. The signal comes before an entry is
        // written, so 1.txt exists, 2.txt does not, and 3.txt is never asked about.
        cancel = entries.size() == 2;
    });
    EXPECT_EQ(wrapper->Unzip(), 80);
    EXPECT_EQ(entries, (std::vector<QString>{QStringLiteral("1.txt"), QStringLiteral("2.txt")}));
    EXPECT_TRUE(fs::exists(out_ / "1.txt"));
    EXPECT_FALSE(fs::exists(out_ / "2.txt"));
    EXPECT_FALSE(fs::exists(out_ / "3.txt"));
}

TEST_F(RealEngine, MissingArchiveIsAnEngineStatus) {
    auto wrapper = std::make_shared<cUnzip>();
    wrapper->setZipFile(Q(work_ / "nowhere.zip"));
    // A missing archive is reported through the return value, and the listing stays empty instead
    // of holding undefined entries.
    EXPECT_EQ(wrapper->Directory(), 8);
    EXPECT_EQ(wrapper->FileCount(), 0);
}

TEST_F(RealEngine, GetVersionReadsTheEngine) {
    auto wrapper = std::make_shared<cUnzip>();
    // The starting values lie outside what the checks below accept, so an output that GetVersion
    // leaves untouched makes the test fail. No archive is set, because only the engine itself is
    // queried.
    int32_t major = -1, minor = -1, revision = -1;
    double date = 0;
    QString extra = QStringLiteral("stale");
    wrapper->GetVersion(major, minor, revision, date, extra);
    EXPECT_GE(major, 0);
    EXPECT_LE(major, 255);
    EXPECT_GE(minor, 0);
    EXPECT_GE(revision, 0);
    EXPECT_NE(extra, QStringLiteral("stale"));
}

}  // namespace

// A selection of more than 1,023 entries (but not all) reaches the engine in
// a table of its own length and extracts exactly the selected entries.
TEST_F(RealEngine, SelectionOfMoreThan1023EntriesExtractsExactlyThose) {
    const fs::path archive = work_ / "many.zip";
    // Numbering starts at 0 here, so file number n is entry n + 1 in the listing, in folder n % 3.
    // The numbers are padded to four digits: entry 5 is d1/f0004.txt.
    const auto made = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(2500):
        z.writestr('d%d/f%04d.txt' % (i % 3, i), b'entry %d' % i)
)",
                                {archive.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto wrapper = Listed(archive);
    ASSERT_EQ(wrapper->FileCount(), 2500);
    int32_t selected = 0;
    for (int32_t i = 1; i <= wrapper->FileCount(); ++i) {
        // Switches off entries 5, 10 and so on up to 2500, which is 500 of them, spread over the
        // whole list so that a selection cut off at some length would change the count.
        wrapper->setFileSelected(i, i % 5 != 0);  // 2,000 of 2,500
        selected += i % 5 != 0;
    }
    wrapper->setUnzipFolder(Q(out_));
    wrapper->setUseFolderNames(true);
    ASSERT_EQ(wrapper->Unzip(), 0);
    int32_t extracted = 0;
    for (const auto &e : fs::recursive_directory_iterator(out_))
        if (e.is_regular_file())
            ++extracted;
    EXPECT_EQ(extracted, selected);
    // File 3 is entry 4, which is selected, and 3 % 3 puts it in d0.
    EXPECT_TRUE(fs::exists(out_ / "d0" / "f0003.txt"));
    EXPECT_FALSE(fs::exists(out_ / "d1" / "f0004.txt"));  // entry 5, not selected
    EXPECT_EQ(ReadFile(out_ / "d1" / "f0001.txt"), "entry 1");
}
