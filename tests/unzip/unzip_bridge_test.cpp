// cUnzip and the mUnzip bridge against a scripted stand-in engine, which
// makes the callbacks a script asks for and logs what the bridge handed it
// and what each callback answered.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bridges/unzip/c_unzip.h"
#include "bridges/unzip/m_unzip.h"
#include "platform/ole_date.h"
#include "runtime/control_globals.h"
#include "runtime/kiv_error.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;
using kivtest::TempDir;

// Base of the engine tests. Each test gets its own folder with a copy of the engine, so a test may
// damage or replace that copy. The usual course is Script, then jobs on a Wrapper(), then Logged
// to compare what crossed the bridge.
class ScriptedEngine : public testing::Test {
  protected:
    // The order matters: copy_file fails when the target folder does not exist. The script and log
    // paths travel through the environment, which the whole process shares, while the system
    // folder is a per-thread value and is set here for the test's thread only.
    void SetUp() override {
        fs::create_directories(systemDir());
        fs::copy_file(KIVZIP_SCRIPTED_ENGINE, systemDir() / "kivunzip.dll");
        // The folder is stored with its closing slash.
        kiv::g_sSystemFolder = QString::fromStdString(systemDir().string() + "/");
        ::setenv("KIVZIP_ENGINE_SCRIPT", (dir_ / "script").c_str(), 1);
        ::setenv("KIVZIP_ENGINE_LOG", (dir_ / "log").c_str(), 1);
        // Starts with an empty script, so a job run before a test's own Script call gets no
        // callbacks.
        Script({});
    }
    // The environment and the module values outlive the fixture. A finished job also leaves its
    // wrapper in m_cActiveUnzip, which would otherwise carry over into the next test on this
    // thread.
    void TearDown() override {
        ::unsetenv("KIVZIP_ENGINE_SCRIPT");
        ::unsetenv("KIVZIP_ENGINE_LOG");
        kiv::g_sSystemFolder.clear();
        mUnzip::m_cActiveUnzip.reset();
    }

    fs::path systemDir() const { return dir_ / "system"; }

    // Replaces the script and drops the log together, so what is logged afterwards belongs to jobs
    // run under the new script. The script stays in force for every later job until it is
    // replaced.
    void Script(const std::vector<std::string> &lines) {
        std::string text;
        for (const auto &line : lines) text += line + "\n";
        kivtest::WriteFile(dir_ / "script", text);
        fs::remove(dir_ / "log");
    }

    // Forgets earlier jobs but keeps the script. Tests call it between Directory and Unzip, since
    // both write the same kinds of log lines. Removing a log that does not exist is no error.
    void ClearLog() { fs::remove(dir_ / "log"); }

    // A log that was never written cannot be opened and gives an empty list, which is how tests
    // see that the engine was not called.
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(dir_ / "log");
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The log lines that start with prefix + " ".
    std::vector<std::string> Logged(const std::string &prefix) const {
        // The blank after the prefix keeps similar names apart: "include" finds "include a.txt"
        // but not "include-count 3". A line with an empty value, such as "folder ", yields one
        // empty string rather than no entry.
        std::vector<std::string> found;
        for (const auto &line : Log())
            if (line.rfind(prefix + " ", 0) == 0)
                found.push_back(line.substr(prefix.size() + 1));
        return found;
    }

    // A wrapper pointed at an archive, as the control holds it.
    std::shared_ptr<cUnzip> Wrapper() {
        // Held by shared_ptr because the bridge keeps a shared reference to the running wrapper in
        // m_cActiveUnzip.
        auto wrapper = std::make_shared<cUnzip>();
        wrapper->setZipFile(QStringLiteral("/archives/test.zip"));
        return wrapper;
    }

    TempDir dir_;
};

// --- Entry paths -----------------------------------------------------------

// Each stored path in turn: its folder and name as listed, its method, and
// the path handed back to the engine when the entry is selected. Neighbours
// share or nearly share folders and methods, which the bridge reuses from
// one entry to the next.
TEST_F(ScriptedEngine, ListingSplitsEachPathAndHandsItBackAsStored) {
    // The stored path, then the three texts expected from the listing.
    struct Case {
        const char *stored, *folder, *name, *method;
    };
    // The split is at the last slash, so "//y.txt" gives folder "/" and name "y.txt". "c.txt" and
    // "/x.txt" both list an empty folder, yet each must return to the engine in its own form.
    // "docs", "doc" and "docs2", like "Deflate" and "Deflate64", catch a reuse that compares only
    // a common beginning.
    const Case cases[] = {
        {"docs/readme.txt", "docs", "readme.txt", "Deflate"},
        {"docs/b.txt", "docs", "b.txt", "Deflate"},
        {"doc/c.txt", "doc", "c.txt", "Stored"},
        {"docs2/d.txt", "docs2", "d.txt", "Deflate"},
        {"a/b/c.txt", "a/b", "c.txt", "Deflate"},
        {"c.txt", "", "c.txt", "Deflate64"},
        {"/x.txt", "", "x.txt", "Deflate64"},
        {"//y.txt", "/", "y.txt", "Stored"},
        {"\xc3\xa4/\xe5\x90\x8d.txt", "\xc3\xa4", "\xe5\x90\x8d.txt", "BZip2"},
        {"docs/z.txt", "docs", "z.txt", "Deflate"},
    };
    std::vector<std::string> lines;
    // A message line holds size, packed size, ratio, month, day, year, hour, minute, the character
    // code of the encryption mark, CRC, path and method. Code 32 is a blank, meaning not
    // encrypted.
    for (const Case &c : cases)
        lines.push_back(std::string("message 1 1 100 1 1 2020 0 0 32 0 ") + c.stored + " " +
                        c.method);
    lines.push_back("message 0 0 0 1 1 2020 0 0 32 0 docs/ Stored");  // a folder adds nothing
    Script(lines);
    auto wrapper = Wrapper();
    ASSERT_EQ(wrapper->Directory(), 0);
    const int count = static_cast<int>(std::size(cases));
    ASSERT_EQ(wrapper->FileCount(), count);
    std::vector<std::string> stored;
    // Entry numbers count from 1, the table from 0.
    for (int i = 1; i <= count; ++i) {
        const Case &c = cases[i - 1];
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(wrapper->FileDirectory(i), QString::fromUtf8(c.folder));
        EXPECT_EQ(wrapper->FileName(i), QString::fromUtf8(c.name));
        EXPECT_EQ(wrapper->FileCompressionMethod(i), QString::fromUtf8(c.method));
        if (i > 1)
            stored.push_back(c.stored);
    }
    // With all entries selected the bridge passes no names at all. Dropping the first one forces
    // an include list, which is why the loop leaves it out of the expected paths.
    wrapper->setFileSelected(1, false);
    ClearLog();
    ASSERT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(Logged("include"), stored);
}

TEST_F(ScriptedEngine, ListingKeepsTextsThatFillManyBlocks) {
    // 60 folders of 9,000 bytes: more text than several of the wrapper's
    // blocks hold.
    std::vector<std::string> lines, folders;
    // The number at the end keeps folders distinct when the letter repeats: entries 0 and 26 both
    // consist of 'a' but end in "0" and "26". In all this is about 540,000 bytes of folder text.
    for (int i = 0; i < 60; ++i) {
        folders.push_back(std::string(9000, char('a' + i % 26)) + std::to_string(i));
        lines.push_back("message 1 1 100 1 1 2020 0 0 32 0 " + folders.back() + "/n" +
                        std::to_string(i) + ".txt Stored");
    }
    Script(lines);
    auto wrapper = Wrapper();
    ASSERT_EQ(wrapper->Directory(), 0);
    ASSERT_EQ(wrapper->FileCount(), 60);
    // Read only after the whole listing is in, so a text that moved or was overwritten while later
    // ones were added would show up here.
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(wrapper->FileDirectory(i + 1), QString::fromStdString(folders[i]));
        EXPECT_EQ(wrapper->FileName(i + 1), QStringLiteral("n%1.txt").arg(i));
    }
}

// --- Listing ---------------------------------------------------------------

TEST_F(ScriptedEngine, ListingRecordsEveryFieldOfAnEntry) {
    // The first entry has a different value in nearly every field, so swapped fields cannot go
    // unnoticed. Code 69 is 'E', and 3735928559 is 0xDEADBEEF, a CRC that needs all 32 bits
    // unsigned. The last entry has both sizes above 2,147,483,647.
    Script({
        "message 1000 450 45 3 2 2026 14 5 69 3735928559 docs/readme.txt Deflate",
        "message 7 7 100 12 31 98 23 59 32 1 top.txt Stored",
        "message 0 0 0 1 1 2020 0 0 32 0 docs/ Stored",
        "message 4294967295 3000000000 70 1 1 2020 0 0 32 0 big.iso Deflate",
    });
    auto wrapper = Wrapper();
    // A level other than 1, to show that Directory sets it: it reads 1 once the listing is done.
    wrapper->setMessageLevel(3);
    ASSERT_EQ(wrapper->Directory(), 0);

    ASSERT_EQ(wrapper->FileCount(), 3);  // the folder entry adds nothing
    EXPECT_EQ(wrapper->FileName(1), QStringLiteral("readme.txt"));
    EXPECT_EQ(wrapper->FileDirectory(1), QStringLiteral("docs"));
    EXPECT_EQ(wrapper->FileSize(1), 1000);       // uncompressed size
    EXPECT_EQ(wrapper->FilePackedSize(1), 450);  // exact compressed size
    EXPECT_EQ(wrapper->FileCompressionRatio(1), 45);
    EXPECT_EQ(wrapper->FileCompressionMethod(1), QStringLiteral("Deflate"));
    EXPECT_EQ(wrapper->FileCRC(1), 0xDEADBEEFu);
    EXPECT_TRUE(wrapper->FileEncrypted(1));  // 'E'
    EXPECT_TRUE(wrapper->FileSelected(1));
    // Date from year, month and day; time from hour and minute.
    EXPECT_DOUBLE_EQ(wrapper->FileDate(1), kiv::OleDateFromParts(2026, 3, 2, 14, 5));

    EXPECT_EQ(wrapper->FileDirectory(2), QString());
    EXPECT_FALSE(wrapper->FileEncrypted(2));  // ' '
    // The two-digit year 98 is read as 1998.
    EXPECT_DOUBLE_EQ(wrapper->FileDate(2), kiv::OleDateFromParts(1998, 12, 31, 23, 59));

    // Sizes beyond the 32-bit signed range saturate rather than turn negative.
    EXPECT_EQ(wrapper->FileSize(3), INT32_MAX);
    EXPECT_EQ(wrapper->FilePackedSize(3), INT32_MAX);

    // What the engine was handed for a listing.
    EXPECT_EQ(Logged("options"), std::vector<std::string>{"0 0 0 1 0 0 1 0 0 0 0 0 0 0 0"});
    // Among the option fields, the seventh is 1 for a listing and 0 in the extraction jobs further
    // down.
    EXPECT_EQ(Logged("archive"), std::vector<std::string>{"/archives/test.zip"});
    EXPECT_EQ(Logged("folder"), std::vector<std::string>{""});
    EXPECT_EQ(Logged("include-count"), std::vector<std::string>{"0"});
    // The number is the index just past the last name, here 0 because no names were passed.
    EXPECT_EQ(Logged("include-end"), std::vector<std::string>{"0 empty"});
    EXPECT_EQ(Logged("exclude-end"), std::vector<std::string>{"0 empty"});
    EXPECT_EQ(Logged("sound"), std::vector<std::string>{"null"});
    EXPECT_EQ(wrapper->MessageLevel(), 1);
    EXPECT_EQ(mUnzip::m_cActiveUnzip, wrapper);  // kept after the job
}

// One date as the engine reports it and the date expected from it. The orders differ: the engine's
// values run month, day, year, the expected ones year, month, day.
struct DateCase {
    const char *name;
    int month, day, year, hour, minute;
    int wantYear, wantMonth, wantDay, wantHour, wantMinute;
};
// GoogleTest finds this overload through the type's namespace and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const DateCase &c, std::ostream *out) {
    *out << c.name;
}

class ListingDateTest : public ScriptedEngine, public testing::WithParamInterface<DateCase> {};

TEST_P(ListingDateTest, BuildsTheDate) {
    const DateCase &c = GetParam();
    std::ostringstream line;
    line << "message 1 1 100 " << c.month << " " << c.day << " " << c.year << " " << c.hour << " "
         << c.minute << " 32 0 a.txt Stored";
    Script({line.str()});
    auto wrapper = Wrapper();
    ASSERT_EQ(wrapper->Directory(), 0);
    ASSERT_EQ(wrapper->FileCount(), 1);
    EXPECT_DOUBLE_EQ(wrapper->FileDate(1), kiv::OleDateFromParts(c.wantYear, c.wantMonth, c.wantDay,
                                                                 c.wantHour, c.wantMinute));
}

// Years 0 to 29 count from 2000 and 30 to 99 from 1900, and the cases sit on both sides of that
// border. Parts out of range carry over: month 13 of 2020 becomes January 2021, day 0 of March
// 2024 becomes 29 February, and 24:30 on 31 January becomes 0:30 on 1 February.
INSTANTIATE_TEST_SUITE_P(
    Dates, ListingDateTest,
    testing::Values(DateCase{"Year0Is2000", 6, 15, 0, 8, 0, 2000, 6, 15, 8, 0},
                    DateCase{"Year29Is2029", 6, 15, 29, 8, 0, 2029, 6, 15, 8, 0},
                    DateCase{"Year30Is1930", 6, 15, 30, 8, 0, 1930, 6, 15, 8, 0},
                    DateCase{"Year99Is1999", 6, 15, 99, 8, 0, 1999, 6, 15, 8, 0},
                    DateCase{"FourDigitYearAsIs", 6, 15, 2031, 8, 0, 2031, 6, 15, 8, 0},
                    DateCase{"Month13RollsIntoNextYear", 13, 1, 2020, 0, 0, 2021, 1, 1, 0, 0},
                    DateCase{"Day0IsLastOfMonthBefore", 3, 0, 2024, 0, 0, 2024, 2, 29, 0, 0},
                    DateCase{"Hour24RollsIntoNextDay", 1, 31, 2020, 24, 30, 2020, 2, 1, 0, 30}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptedEngine, LongEntryPathsAreKeptWhole) {
    // Deep folders and non-Latin names pass 256 bytes easily.
    const std::string folder = "deep/" + std::string(150, 'f');
    // The folder has 155 bytes and the name 184, so with the slash the path is 340 bytes long. The
    // name is only 64 characters, so counting characters in place of bytes would give a wrong
    // length.
    std::string name;
    for (int i = 0; i < 60; ++i) name += "\xe5\x90\x8d";  // 180 bytes
    name += ".txt";
    Script({"message 1 1 100 1 1 2020 0 0 32 0 " + folder + "/" + name + " Stored"});
    auto wrapper = Wrapper();
    ASSERT_EQ(wrapper->Directory(), 0);
    ASSERT_EQ(wrapper->FileCount(), 1);
    EXPECT_EQ(wrapper->FileDirectory(1), QString::fromStdString(folder));
    EXPECT_EQ(wrapper->FileName(1), QString::fromStdString(name));
}

// Two listings of two entries add up to four. A caller that wants a fresh list has to set the
// archive first.
TEST_F(ScriptedEngine, DirectoryAppendsUntilTheArchiveIsSetAgain) {
    Script({"message 1 1 100 1 1 2020 0 0 32 0 a.txt Stored",
            "message 1 1 100 1 1 2020 0 0 32 0 b/c.txt Stored"});
    auto wrapper = Wrapper();
    ASSERT_EQ(wrapper->Directory(), 0);
    ASSERT_EQ(wrapper->Directory(), 0);
    EXPECT_EQ(wrapper->FileCount(), 4);
    // Assigning the same path is enough to empty the list; the setter does not skip an unchanged
    // value.
    wrapper->setZipFile(wrapper->ZipFile());
    EXPECT_EQ(wrapper->FileCount(), 0);
    ASSERT_EQ(wrapper->Directory(), 0);
    EXPECT_EQ(wrapper->FileCount(), 2);
}

TEST_F(ScriptedEngine, EntryIndexOutsideTheListFails) {
    Script({"message 1 1 100 1 1 2020 0 0 32 0 a.txt Stored"});
    auto wrapper = Wrapper();
    EXPECT_THROW(wrapper->FileName(1), kiv::KivError);  // empty list
    ASSERT_EQ(wrapper->Directory(), 0);
    // With one entry listed, 1 is the only valid index. 0 and 2 are its direct neighbours, and -1
    // would become a huge position if it were taken as unsigned.
    for (int32_t index : {0, 2, -1}) {
        try {
            wrapper->setFileSelected(index, false);
            ADD_FAILURE() << "index " << index << " accepted";
        } catch (const kiv::KivError &error) {
            EXPECT_EQ(error.Number(), kiv::errors::kOutOfRange);
        }
        EXPECT_THROW(wrapper->FileSize(index), kiv::KivError);
    }
    // The refused calls must not have changed the entry that does exist.
    EXPECT_TRUE(wrapper->FileSelected(1));
}

// --- Messages --------------------------------------------------------------

struct PrintCase {
    const char *name;
    int length;
    bool raised;
};
void PrintTo(const PrintCase &c, std::ostream *out) {
    *out << c.name;
}

class PrintLengthTest : public ScriptedEngine, public testing::WithParamInterface<PrintCase> {};

TEST_P(PrintLengthTest, RaisesProgressOnlyFor2To1023Bytes) {
    // The engine prints one text of that many 'x' characters.
    Script({"print-fill " + std::to_string(GetParam().length)});
    auto wrapper = Wrapper();
    std::vector<QString> messages;
    // A lambda connected without a receiver object runs directly inside the signal, so the list is
    // complete when Unzip returns.
    QObject::connect(wrapper.get(), &cUnzip::Progress, [&](int32_t count, const QString &text) {
        EXPECT_EQ(count, 1);
        messages.push_back(text);
    });
    ASSERT_EQ(wrapper->Unzip(), 0);
    // Stops the test on a wrong count, because messages[0] below needs an element.
    ASSERT_EQ(messages.size(), GetParam().raised ? 1u : 0u);
    if (GetParam().raised) {
        EXPECT_EQ(messages[0], QString(GetParam().length, u'x'));
    }
}

// Both borders from both sides: 1 is dropped and 2 raised, 1,023 raised and 1,024 dropped whole
// rather than cut.
INSTANTIATE_TEST_SUITE_P(Lengths, PrintLengthTest,
                         testing::Values(PrintCase{"Empty", 0, false}, PrintCase{"One", 1, false},
                                         PrintCase{"Two", 2, true}, PrintCase{"Max", 1023, true},
                                         PrintCase{"TooLong", 1024, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Overwrite questions ---------------------------------------------------

TEST_F(ScriptedEngine, OverwriteAnswerGoesBackToTheEngine) {
    // The blank in the first path shows that the file name reaches the handler whole.
    Script({"replace /out/a b.txt", "replace /out/c.txt", "replace /out/d.txt"});
    auto wrapper = Wrapper();
    std::vector<QString> asked;
    QObject::connect(wrapper.get(), &cUnzip::OverwritePrompt,
                     [&](const QString &file, int32_t &response) {
                         // The answer starts at 100 for every question. The third question would
                         // show 103 here if the second answer were carried over.
                         EXPECT_EQ(response, 100);
                         asked.push_back(file);
                         if (asked.size() == 2)
                             response = 103;
                         if (asked.size() == 3) {
                             // A failing handler still returns what it set.
                             response = 102;
                             throw std::runtime_error("handler failed");
                         }
                     });
    // The exception from the third handler neither leaves Unzip nor changes its result.
    ASSERT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(Logged("replace"), (std::vector<std::string>{"100", "103", "102"}));
    EXPECT_EQ(asked,
              (std::vector<QString>{QStringLiteral("/out/a b.txt"), QStringLiteral("/out/c.txt"),
                                    QStringLiteral("/out/d.txt")}));
}

// No handler is connected, so the preset answer 100 goes back unchanged.
TEST_F(ScriptedEngine, UnansweredOverwriteKeepsTheFile) {
    Script({"replace /out/a.txt"});
    ASSERT_EQ(Wrapper()->Unzip(), 0);
    EXPECT_EQ(Logged("replace"), std::vector<std::string>{"100"});
}

// --- Passwords -------------------------------------------------------------

std::string Hex(const std::string &bytes) {
    std::string out;
    // Two hex digits and the closing NUL that snprintf writes.
    char two[3];
    // The bytes must be unsigned: a negative char would widen to something like ffffffe2 and be
    // cut to "ff" by the small buffer.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// What the handler types, the size of the buffer the engine offers, and the UTF-8 bytes that must
// end up in it.
struct PasswordCase {
    const char *name;
    QString typed;
    int bufferSize;
    std::string expected;  // bytes in the engine's buffer
};
void PrintTo(const PasswordCase &c, std::ostream *out) {
    *out << c.name;
}

class PasswordBufferTest : public ScriptedEngine,
                           public testing::WithParamInterface<PasswordCase> {};

TEST_P(PasswordBufferTest, FillsTheEngineBuffer) {
    const PasswordCase &c = GetParam();
    Script({"password " + std::to_string(c.bufferSize)});
    auto wrapper = Wrapper();
    // Both arguments are references into the bridge, so the handler answers by assigning to them.
    // It must find an empty password and no cancel.
    QObject::connect(wrapper.get(), &cUnzip::PasswordRequest, [&](QString &password, bool &cancel) {
        EXPECT_TRUE(password.isEmpty());
        EXPECT_FALSE(cancel);
        password = c.typed;
    });
    // The engine logs its answer code, the length and the bytes in hex. Code 0 means a password
    // was given and 1 that there was none.
    ASSERT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(
        Logged("password"),
        std::vector<std::string>{"0 " + std::to_string(c.expected.size()) + " " + Hex(c.expected)});
}

// One byte of the buffer is kept for the closing NUL, so 81 leaves room for 80, and no password
// exceeds 254 bytes however large the buffer is. A euro sign takes 3 bytes: 26 of them make 78,
// and a 27th would need 81. Blanks inside a password stay.
INSTANTIATE_TEST_SUITE_P(
    Passwords, PasswordBufferTest,
    testing::Values(PasswordCase{"Plain", QStringLiteral("secret"), 81, "secret"},
                    PasswordCase{"BlanksAroundDropped", QStringLiteral("  se cret "), 81,
                                 "se cret"},
                    PasswordCase{"CutToBuffer", QString(300, u'p'), 81, std::string(80, 'p')},
                    PasswordCase{"CutTo254", QString(300, u'p'), 1000, std::string(254, 'p')},
                    // 3-byte characters: 26 of them fit in 80 bytes, never a part of one.
                    PasswordCase{"NoCharacterCutInTwo", QString(40, QChar(0x20AC)), 81,
                                 QString(26, QChar(0x20AC)).toStdString()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptedEngine, DeclinedPasswordIsAskedNoMoreInThatJob) {
    // The engine asks three times in one job, as it might for several encrypted entries.
    Script({"password 81", "password 81", "password 81"});
    auto wrapper = Wrapper();
    int asked = 0;
    QObject::connect(wrapper.get(), &cUnzip::PasswordRequest, [&](QString &password, bool &) {
        ++asked;
        password = QStringLiteral("   ");  // blanks only: declined
    });
    ASSERT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(asked, 1);
    // All three questions are answered with 1, though only the first one raised the event.
    for (const auto &answer : Logged("password")) EXPECT_EQ(answer.substr(0, 1), "1");
    // The next job asks again.
    ASSERT_EQ(wrapper->Unzip(), 0);
    // The refusal is remembered for one job only, so the second run raises the event once more.
    EXPECT_EQ(asked, 2);
}

TEST_F(ScriptedEngine, CancelledPasswordGivesNone) {
    Script({"password 81", "password 81"});
    auto wrapper = Wrapper();
    int asked = 0;
    QObject::connect(wrapper.get(), &cUnzip::PasswordRequest, [&](QString &password, bool &cancel) {
        ++asked;
        // Text is supplied together with the cancel to show that the cancel wins.
        password = QStringLiteral("secret");
        cancel = true;
    });
    ASSERT_EQ(wrapper->Unzip(), 0);
    // A cancel also silences the second question of the job, just as a blank password does.
    EXPECT_EQ(asked, 1);
    const auto answers = Logged("password");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].substr(0, 1), "1");
}

// --- Cancel ----------------------------------------------------------------

TEST_F(ScriptedEngine, CancelEventBeforeEachEntryCanStopTheJob) {
    Script({"service docs/a.txt", "service b.txt", "service c.txt"});
    auto wrapper = Wrapper();
    std::vector<QString> entries;
    QObject::connect(wrapper.get(), &cUnzip::Cancel, [&](const QString &entry, bool &cancel) {
        // The flag is reset before each entry, so a handler that does nothing lets the job go on.
        EXPECT_FALSE(cancel);
        entries.push_back(entry);
        cancel = entries.size() == 2;
    });
    // A job stopped by the handler returns 80 instead of 0.
    EXPECT_EQ(wrapper->Unzip(), 80);
    EXPECT_EQ(entries,
              (std::vector<QString>{QStringLiteral("docs/a.txt"), QStringLiteral("b.txt")}));
    // Answer 0 lets the engine continue and 1 stops it. The third entry is neither offered to the
    // handler nor logged.
    EXPECT_EQ(Logged("service"), (std::vector<std::string>{"0", "1"}));
}

// --- Selections and the include list ---------------------------------------

// A listing of n entries named f1.txt ... fn.txt in folder "d" (every third
// entry without folder).
std::vector<std::string> ManyEntries(int n) {
    // For n = 3 the paths are d/f1.txt, d/f2.txt and f3.txt, so selections contain both kinds of
    // path.
    std::vector<std::string> lines;
    for (int i = 1; i <= n; ++i)
        lines.push_back("message 1 1 100 1 1 2020 0 0 32 0 " + std::string(i % 3 ? "d/" : "") +
                        "f" + std::to_string(i) + ".txt Stored");
    return lines;
}

TEST_F(ScriptedEngine, UnzipPassesTheSelectedEntriesInArchiveForm) {
    Script({"message 1 1 100 1 1 2020 0 0 32 0 a/b/c.txt Stored",
            "message 1 1 100 1 1 2020 0 0 32 0 top.txt Stored",
            "message 1 1 100 1 1 2020 0 0 32 0 x/y.txt Stored",
            "message 1 1 100 1 1 2020 0 0 32 0 /lead.txt Stored"});
    auto wrapper = Wrapper();
    wrapper->setUnzipFolder(QStringLiteral("/target/folder"));
    wrapper->setUseFolderNames(true);
    wrapper->setPromptToOverwrite(true);
    ASSERT_EQ(wrapper->Directory(), 0);
    // Leaves three of four entries. A partial selection is needed for the bridge to pass names.
    wrapper->setFileSelected(3, false);
    ClearLog();
    ASSERT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(Logged("include-count"), std::vector<std::string>{"3"});
    // Each as stored: /lead.txt is listed without folder but keeps its '/'.
    EXPECT_EQ(Logged("include"), (std::vector<std::string>{"a/b/c.txt", "top.txt", "/lead.txt"}));
    EXPECT_EQ(Logged("include-end"), std::vector<std::string>{"3 empty"});
    // The engine writes this line only when the slot after the closing entry is not null, so it
    // must be absent.
    EXPECT_TRUE(Logged("include-slot-after-end-not-null").empty());
    // Field 14: the names are matched letter for letter.
    EXPECT_EQ(Logged("options"), std::vector<std::string>{"0 0 1 1 0 0 0 0 0 1 0 0 0 1 0"});
    // The target folder reaches the engine exactly as it was set. Option fields 3 and 10 are 1
    // here because of the prompt and folder settings; both are 0 in a job with default settings.
    EXPECT_EQ(Logged("folder"), std::vector<std::string>{"/target/folder"});
    EXPECT_EQ(Logged("archive"), std::vector<std::string>{"/archives/test.zip"});
}

TEST_F(ScriptedEngine, AllOrNoneSelectedPassesNoNames) {
    // Three different states lead to the same empty include list: nothing listed yet, everything
    // selected and nothing selected.
    Script(ManyEntries(5));
    auto wrapper = Wrapper();
    ASSERT_EQ(wrapper->Unzip(), 0);  // before any listing
    EXPECT_EQ(Logged("include-count"), std::vector<std::string>{"0"});
    ASSERT_EQ(wrapper->Directory(), 0);
    ClearLog();
    ASSERT_EQ(wrapper->Unzip(), 0);  // all selected
    EXPECT_EQ(Logged("include-count"), std::vector<std::string>{"0"});
    // Deselecting every entry does not turn the job into one without work: the engine is still
    // called, with no names.
    for (int32_t i = 1; i <= wrapper->FileCount(); ++i) wrapper->setFileSelected(i, false);
    ClearLog();
    ASSERT_EQ(wrapper->Unzip(), 0);  // none selected
    EXPECT_EQ(Logged("include-count"), std::vector<std::string>{"0"});
}

// The specified table holds 1,023 names; a longer selection goes to the
// engine in a table of its own length, with option field 9 telling it so. A
// caller of the bridge that does not ask for it still gets the error.
TEST_F(ScriptedEngine, LongSelectionsGoInALongTableOnlyWhenAskedFor) {
    Script(ManyEntries(1025));
    auto wrapper = Wrapper();
    ASSERT_EQ(wrapper->Directory(), 0);
    ASSERT_EQ(wrapper->FileCount(), 1025);
    // One entry has to go, or the full selection would pass no names. The 1,024 left are one more
    // than the specified table holds.
    wrapper->setFileSelected(1, false);  // 1,024 of 1,025 selected
    ClearLog();
    ASSERT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(Logged("include-count"), std::vector<std::string>{"1024"});
    EXPECT_EQ(Logged("options"),
              std::vector<std::string>{"0 0 0 1 0 0 0 0 1280265799 0 0 0 0 1 0"});

    // The count falls to exactly 1,023, which also shows that the entry messages repeated during
    // the extraction were not added to the list. Option field 9 returns to 0.
    wrapper->setFileSelected(2, false);  // 1,023 selected: the specified table
    ClearLog();
    ASSERT_EQ(wrapper->Unzip(), 0);
    EXPECT_EQ(Logged("include-count"), std::vector<std::string>{"1023"});
    EXPECT_EQ(Logged("include").size(), 1023u);
    EXPECT_EQ(Logged("include-end"), std::vector<std::string>{"1023 empty"});
    EXPECT_EQ(Logged("options"), std::vector<std::string>{"0 0 0 1 0 0 0 0 0 0 0 0 0 1 0"});

    QStringList names;
    for (int i = 0; i < 1024; ++i) names.append(QStringLiteral("n%1").arg(i));
    // A record with its default options, so nothing asks for the long table.
    UnzipOptionRecord plain;
    plain.ZipFile = QStringLiteral("a.zip");
    ClearLog();
    try {
        // Calls the bridge directly, since Unzip asks for the long table by itself when a
        // selection needs it.
        mUnzip::RunUnzipJob(wrapper, plain, 1024, names, 0, {});
        ADD_FAILURE() << "1,024 names accepted";
    } catch (const kiv::KivError &error) {
        EXPECT_EQ(error.Number(), kiv::errors::kOutOfRange);
        EXPECT_EQ(error.Source(), QStringLiteral("Kiv_ZipControl.OrvUnzip"));
    }
    EXPECT_TRUE(Log().empty());  // the engine was not called
    // The earlier jobs left the wrapper active, so null here means that the refused job dropped
    // it.
    EXPECT_EQ(mUnzip::m_cActiveUnzip, nullptr);
}

// An unset archive is not an error: the call returns 0 before the engine is reached.
TEST_F(ScriptedEngine, UnzipWithoutArchiveRunsNoJob) {
    auto wrapper = std::make_shared<cUnzip>();
    EXPECT_EQ(wrapper->Unzip(), 0);
    EXPECT_TRUE(Log().empty());
}

// --- Version ---------------------------------------------------------------

TEST_F(ScriptedEngine, GetVersionReadsTheLibraryGroupAndDate) {
    // A dash stands for an empty group; the rest of the line is the date text.
    Script({"version 5 4 0 - 22 Dec 2026"});
    auto wrapper = Wrapper();
    // Values that no answer contains, so an output left unwritten is noticed.
    int32_t major = -1, minor = -1, revision = -1;
    double date = 7.5;
    QString extra = QStringLiteral("stale");
    wrapper->GetVersion(major, minor, revision, date, extra);
    EXPECT_EQ(major, 5);
    EXPECT_EQ(minor, 4);
    EXPECT_EQ(revision, 0);
    EXPECT_EQ(extra, QString());
    EXPECT_DOUBLE_EQ(date, kiv::OleDateFromParts(2026, 12, 22));
    // The record went in 64 bytes long with blank-filled texts.
    EXPECT_EQ(Logged("version-call"),
              std::vector<std::string>{"64 " + Hex(std::string(9, ' ') + '\0') + " " +
                                       Hex(std::string(19, ' ') + '\0')});

    // The group is "beta3" and the date text "sometime soon". The date variable still holds the
    // first call's result, which must survive because no date can be read.
    Script({"version 6 0 2 beta3 sometime soon"});
    wrapper->GetVersion(major, minor, revision, date, extra);
    EXPECT_EQ(extra, QStringLiteral("beta3"));
    EXPECT_DOUBLE_EQ(date, kiv::OleDateFromParts(2026, 12, 22));  // unreadable: kept
}

// --- Failures of the bridge ------------------------------------------------

struct LoadCase {
    const char *name;
    int32_t number;
};
void PrintTo(const LoadCase &c, std::ostream *out) {
    *out << c.name;
}

class EngineLoadFailure : public ScriptedEngine, public testing::WithParamInterface<LoadCase> {};

// Each case spoils this test's own copy of the engine in one way, chosen by the case name, and
// then expects the same cleanup: an error from the bridge, no active wrapper and no engine call.
TEST_P(EngineLoadFailure, FailsTheJobAndDropsTheActiveWrapper) {
    const fs::path engine = systemDir() / "kivunzip.dll";
    const std::string which = GetParam().name;
    if (which == "Missing")
        fs::remove(engine);
    if (which == "WritableByOthers")
        ::chmod(engine.c_str(), 0777);
    // The library keeps its own permissions and only the folder behind the link is open to all. A
    // check of the link's own folder alone would accept it.
    if (which == "LinkIntoOpenFolder") {
        fs::create_directories(dir_ / "open");
        ::chmod((dir_ / "open").c_str(), 0777);
        fs::rename(engine, dir_ / "open/kivunzip.dll");
        fs::create_symlink(dir_ / "open/kivunzip.dll", engine);
    }
    // SetUp has already put an engine in place, and copy_file fails on an existing target without
    // this option.
    if (which == "NoEntryPoints")
        fs::copy_file(KIVZIP_FOREIGN_LIBRARY, engine, fs::copy_options::overwrite_existing);
    auto wrapper = Wrapper();
    // Without a wrapper already in place, the null check at the end would pass even if the failed
    // job cleared nothing.
    mUnzip::m_cActiveUnzip = std::make_shared<cUnzip>();  // from an earlier job
    try {
        wrapper->Directory();
        ADD_FAILURE() << "job ran";
    } catch (const kiv::KivError &error) {
        EXPECT_EQ(error.Number(), GetParam().number);
        EXPECT_EQ(error.Source(), QStringLiteral("Kiv_ZipControl.OrvUnzip"));
        EXPECT_FALSE(error.Description().isEmpty());
    }
    EXPECT_EQ(mUnzip::m_cActiveUnzip, nullptr);
    EXPECT_TRUE(Log().empty());
}

// Both permission cases report a load failure; a missing file and a library without the needed
// functions have numbers of their own.
INSTANTIATE_TEST_SUITE_P(
    Engines, EngineLoadFailure,
    testing::Values(LoadCase{"Missing", kiv::errors::kFileNotFound},
                    LoadCase{"WritableByOthers", kiv::errors::kLibraryLoadFailed},
                    LoadCase{"LinkIntoOpenFolder", kiv::errors::kLibraryLoadFailed},
                    LoadCase{"NoEntryPoints", kiv::errors::kEntryPointMissing}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScriptedEngine, TextWithNulIsRefusedBeforeTheEngine) {
    auto wrapper = std::make_shared<cUnzip>();
    // Taken as a C string, this path would end at the NUL and name /archives/real.zip, a different
    // archive from the one that was set.
    wrapper->setZipFile(QStringLiteral("/archives/real.zip") + QChar(u'\0') + QStringLiteral("x"));
    EXPECT_THROW(wrapper->Directory(), kiv::KivError);
    EXPECT_TRUE(Log().empty());
}

TEST_F(ScriptedEngine, ModuleValuesArePerThread) {
    Script({"message 1 1 100 1 1 2020 0 0 32 0 a.txt Stored"});
    // Copied on the test's thread, because the same name inside the lambda refers to the new
    // thread's own value.
    const QString folder = kiv::g_sSystemFolder;
    std::thread([&] {
        EXPECT_TRUE(kiv::g_sSystemFolder.isEmpty());
        // Has to be set before the job, as this thread starts with an empty folder and the bridge
        // could not find the engine.
        kiv::g_sSystemFolder = folder;
        auto other = std::make_shared<cUnzip>();
        other->setZipFile(QStringLiteral("/archives/test.zip"));
        EXPECT_EQ(other->Directory(), 0);
        EXPECT_EQ(other->FileCount(), 1);
        EXPECT_EQ(mUnzip::m_cActiveUnzip, other);
        // TearDown resets only the value of the test's thread, so this thread releases its wrapper
        // itself.
        mUnzip::m_cActiveUnzip.reset();
    }).join();
    // The job on the other thread must not have touched this thread's active wrapper.
    EXPECT_EQ(mUnzip::m_cActiveUnzip, nullptr);
}

}  // namespace
