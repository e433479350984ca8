// Extraction through the control: UnzipFile with the real engine on archives
// written by independent tools, the overwrite and password questions answered
// through the real dialogs by keyboard, progress events, and selections.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <map>

#include "control/kiv_zip.h"
#include "control_test_env.h"
#include "dialogs/dialog_factory.h"
#include "dialogs/frm_overwrite.h"
#include "dialogs/frm_password.h"
#include "modal_driver.h"
#include "platform/c_registry.h"
#include "platform/registry_types.h"
#include "progress_text.h"

namespace {
namespace fs = std::filesystem;
using kivtest::DialogAnswerer;
using Files = std::map<std::string, std::string>;  // stored path -> content

// An archive written by Python's zipfile, in the map's order (folder entries
// for names ending in a slash). Contents travel as hex, so any byte can.
void MakeZip(const fs::path &archive, const Files &files) {
    // The argument list is the archive path followed by a name and a hex string for each entry, so
    // the script finds the archive in sys.argv[1] and steps through the pairs from index 2.
    std::vector<std::string> args{archive.string()};
    for (const auto &[name, content] : files) {
        args.push_back(name);
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        // The loop variable must be unsigned: with a signed char a byte of 0x80 or more would
        // shift to a negative index into digits. The letter 'a' (0x61) becomes "61"; empty
        // content, as folder entries have, becomes an empty argument and thus zero bytes.
        for (unsigned char c : content) {
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        args.push_back(hex);
    }
    const auto result = kivtest::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for i in range(2, len(sys.argv), 2):
        z.writestr(sys.argv[i], bytes.fromhex(sys.argv[i + 1]))
)",
                                           args);
    // A fatal assertion works only in a void function and leaves only this one; the calling test
    // runs on with the failure recorded.
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// An encrypted archive written by zip -P.
void MakeEncryptedZip(const fs::path &archive, const fs::path &source, const Files &files,
                      const std::string &password) {
    for (const auto &[name, content] : files) {
        // Names may contain folders, such as docs/s2.txt, and the file can't be written before its
        // folder exists.
        fs::create_directories((source / name).parent_path());
        kivtest::WriteFile(source / name, content);
    }
    // "wrong" is the password the tests give wrongly: refused at the check.
    kivtest::MakeTraditionalZip(source, archive.string(), password, {"."}, {"wrong"}, {"-r"});
}

// Every regular file below a folder, by relative path, with its content.
Files Tree(const fs::path &folder) {
    // Folders themselves are not reported, so an extracted empty folder leaves no trace here, and
    // a folder that doesn't exist gives the same empty map as one without files. Paths use forward
    // slashes, which lets the result be compared directly with the names given to MakeZip.
    Files out;
    if (!fs::exists(folder))
        return out;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out[fs::relative(e.path(), folder).generic_string()] = kivtest::ReadFile(e.path());
    return out;
}

QString Q(const fs::path &p) {
    return QString::fromStdString(p.string());
}

// One UnzipProgress signal with its arguments unchanged; the position in progress_ is the order of
// emission.
struct ProgressEvent {
    int count;
    short percent;
    QString message;
};

// Gives each test a fresh control with a work folder, and records what the control emits.
// UnzipFile runs synchronously and the slots are called directly, so once it returns progress_ and
// complete_ hold the events of the run. They pile up over several runs unless a test or List
// clears them.
class Extraction : public testing::Test {
  protected:
    // The engine is checked before the control is created, because the control installs its
    // engines while it is being constructed.
    void SetUp() override {
        ASSERT_TRUE(env_.HaveEngine("kivunzip.dll")) << "built unzip engine missing";
        control_ = std::make_unique<Kiv_Zip>();
        QObject::connect(control_.get(), &Kiv_Zip::UnzipProgress,
                         [this](int count, short percent, const QString &message) {
                             progress_.push_back({count, percent, message});
                         });
        QObject::connect(control_.get(), &Kiv_Zip::UnZipComplete,
                         [this](Kiv_Zip::kiv_UnzipErrorCodes code, const QString &text) {
                             complete_.emplace_back(int(code), text);
                         });
        out_ = env_.WorkDir() / "out";
        fs::create_directories(out_);
    }

    fs::path Work(const std::string &name) const { return env_.WorkDir() / name; }

    // Lists the archive as a host does before it selects entries; listed_
    // holds each entry's path by its number.
    void List(const fs::path &archive) {
        listed_.clear();
        // Connected just for this one call: if the control lists an archive again later, for
        // instance inside UnzipFile, listed_ keeps the numbers of the listing made here.
        auto connection = QObject::connect(
            control_.get(), &Kiv_Zip::ListingZipFile,
            [this](const QString &FileName, bool, int, double, double &, int, short,
                   const QString &FileDirectory, const QString &, int FileNumberInZip,
                   const QPixmap &) {
                // Rebuilds the stored path from its two parts: "docs" and "README.TXT" give
                // "docs/README.TXT", while an entry at the top has an empty directory and is its
                // bare name.
                listed_[FileNumberInZip] =
                    (FileDirectory.isEmpty() ? FileName : FileDirectory + u'/' + FileName)
                        .toStdString();
            });
        control_->OpenZipFile(Q(archive));
        QObject::disconnect(connection);
        // Whatever was emitted during the listing is dropped, so later checks count the events of
        // the extraction alone.
        progress_.clear();
        complete_.clear();
    }

    // The value of an extraction option the control remembers for the next
    // run, as the closed control left it in the per-user settings.
    bool Remembered(const char *option) {
        // The control writes its options when it is destroyed, so it has to go before the settings
        // are read. After this call control_ is null; use it as the last step of a test.
        control_.reset();
        cRegistry registry;
        registry.setClassKey(kiv::reg::kCurrentUser);
        registry.setSectionKey(QStringLiteral("SOFTWARE\\Quenby\\OrvUnZip"));
        registry.setValueKey(QString::fromLatin1(option));
        registry.setValueType(kiv::reg::kTypeDword);
        return registry.Value().toInt() != 0;
    }

    // Declared before control_ and therefore destroyed after it: the control still finds its
    // environment when it saves its settings on the way out.
    kivtest::ControlTestEnvironment env_;
    std::unique_ptr<Kiv_Zip> control_;
    std::vector<ProgressEvent> progress_;
    std::vector<std::pair<int, QString>> complete_;
    std::map<int, std::string> listed_;
    fs::path out_;
};

// The explicit length 4 matters for d.bin: built from the literal alone, the string would stop at
// the leading zero byte and be empty. The map sorts by name, so the archive order is a.txt, d.bin,
// docs/, docs/b.txt, docs/sub/c.txt.
const Files kNested = {{"a.txt", "alpha"},
                       {"docs/", ""},
                       {"docs/b.txt", "bravo"},
                       {"docs/sub/c.txt", "charlie"},
                       {"d.bin", std::string("\0\1\2\3", 4)}};

// --- paths, progress, completion ------------------------------------------------

TEST_F(Extraction, NeverListedArchiveIsExtractedWithItsFolders) {
    MakeZip(Work("n.zip"), kNested);
    // The arguments after the two paths are, in order: extract all files, password, prompt before
    // overwriting, use folder names, and, where given, force overwriting.
    EXPECT_TRUE(control_->UnzipFile(Q(Work("n.zip")), Q(out_), true, {}, false, true));
    EXPECT_EQ(Tree(out_), (Files{{"a.txt", "alpha"},
                                 {"docs/b.txt", "bravo"},
                                 {"docs/sub/c.txt", "charlie"},
                                 {"d.bin", std::string("\0\1\2\3", 4)}}));
    ASSERT_EQ(complete_.size(), 1u);
    EXPECT_EQ(complete_[0], std::make_pair(0, QString("UnZipErrNone")));

    // One message per entry: counts 1..4 against the four file entries.
    ASSERT_EQ(progress_.size(), 4u);
    // The docs/ entry produces no message and isn't in the divisor either, so four files give 25,
    // 50, 75 and 100 rather than steps of 20.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(progress_[i].count, i + 1);
        EXPECT_EQ(progress_[i].percent, 25 * (i + 1));
        const QString &m = progress_[i].message;
        EXPECT_FALSE(m.contains(u'\n') || m.contains(u'\r')) << m.toStdString();
        EXPECT_TRUE(m.at(0).isUpper()) << m.toStdString();
    }
    // c.txt comes last because the map's order is the archive's order. The blank at the end is
    // part of the message: the control doesn't trim it.
    EXPECT_TRUE(progress_[3].message.endsWith("c.txt ")) << progress_[3].message.toStdString();
    // Has to stay at the end, since it destroys the control.
    EXPECT_TRUE(Remembered("UseFolderNames"));
}

TEST_F(Extraction, DroppedPathsPutEveryFileIntoTheFolder) {
    MakeZip(Work("n.zip"), kNested);
    EXPECT_TRUE(control_->UnzipFile(Q(Work("n.zip")), Q(out_), true, {}, false, false));
    // The four base names differ, so dropping the folders makes no two entries compete for one
    // file and all of them can be expected.
    EXPECT_EQ(Tree(out_), (Files{{"a.txt", "alpha"},
                                 {"b.txt", "bravo"},
                                 {"c.txt", "charlie"},
                                 {"d.bin", std::string("\0\1\2\3", 4)}}));
    EXPECT_EQ(progress_.size(), 4u);
    EXPECT_FALSE(Remembered("UseFolderNames"));
}

TEST_F(Extraction, EngineStatusIsReportedAndGivesFalse) {
    // A missing archive: the engine's status, its text, and false.
    EXPECT_FALSE(control_->UnzipFile(Q(Work("missing.zip")), Q(out_)));
    ASSERT_EQ(complete_.size(), 1u);
    EXPECT_EQ(complete_[0].first, Kiv_Zip::UnZipErrFileNotFound);
    EXPECT_EQ(complete_[0].second, "UnZipErrFileNotFound");
    EXPECT_TRUE(Tree(out_).empty());
}

TEST_F(Extraction, EmptyExtractionFolderFailsWithoutEvents) {
    MakeZip(Work("n.zip"), kNested);
    // The current folder belongs to the whole process. It is put back right after the call and
    // before any check, so that neither a failed check nor a later test runs with out_ as its
    // current folder.
    const fs::path before = fs::current_path();
    fs::current_path(out_);  // nothing may land in the current folder either
    const bool result = control_->UnzipFile(Q(Work("n.zip")), QString());
    fs::current_path(before);
    EXPECT_FALSE(result);
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(complete_.empty());
    // As out_ was the current folder during the call, this also catches files written relative to
    // it.
    EXPECT_TRUE(Tree(out_).empty());
}

TEST_F(Extraction, EngineThatCannotBeLoadedGivesFalseAndNoEvent) {
    MakeZip(Work("n.zip"), kNested);
    // The control installed its engines when it was created; spoil the unzip
    // engine afterwards.
    kivtest::WriteFile(env_.SystemDir() / "kivunzip.dll", "not a library");
    // Unlike with an archive that can't be found, no engine ran that could give a status, so there
    // is no completion event and the return value is the sole sign of failure.
    EXPECT_FALSE(control_->UnzipFile(Q(Work("n.zip")), Q(out_)));
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(complete_.empty());
    EXPECT_TRUE(Tree(out_).empty());
}

// --- the progress rule --------------------------------------------------------

// The scripted engine (tests/support) lists the script's entries and prints
// its say lines while extracting: texts no real engine prints.
TEST_F(Extraction, ProgressMessagesAreCleanedAndCountedAgainstTheEntries) {
    const fs::path script = Work("script.txt");
    ::setenv("KIVLISTING_SCRIPT", script.c_str(), 1);
    ASSERT_TRUE(env_.UseUnzipEngine(KIVEXTRACTION_SCRIPTED_ENGINE));
    kivtest::WriteFile(Work("scripted.zip"), "not read by the scripted engine");
    // The start of a script line for one entry; each use appends the entry's name and a line end.
    const std::string entry = "entry 10 5 50 1 1 2020 1 1 - ";
    // Replaces the script and clears the recorded progress, so each call is judged by its own
    // messages. The return value is of no interest here.
    auto extract = [&](const std::string &lines) {
        kivtest::WriteFile(script, lines);
        progress_.clear();
        control_->UnzipFile(Q(Work("scripted.zip")), Q(out_));
    };

    // A doubled backslash reaches the script as the two characters \n or \r, which stand for a
    // line break inside the message, while a plain \n ends the script line. "say  lower" has two
    // blanks: the first separates the command, the second begins the text.
    extract(entry + "a\n" + entry + "b\n" + entry + "c\n" + entry + "d\n" +
            "say extracting: a.txt\\n\n"
            "say a\\r\\nb\n"
            "say xy\n"
            "say  lower\n"
            "say one\\rtwo\\nthree\n");
    ASSERT_EQ(progress_.size(), 5u);
    // A line break becomes one blank, also at the end of the text, and the first character is made
    // upper case. A CR LF pair gives a single blank, as in "A b". In " lower" the first character
    // is a blank, so the letter after it stays small.
    EXPECT_EQ(progress_[0].message, "Extracting: a.txt ");
    EXPECT_EQ(progress_[1].message, "A b");
    EXPECT_EQ(progress_[2].message, "Xy");
    EXPECT_EQ(progress_[3].message, " lower");
    EXPECT_EQ(progress_[4].message, "One two three");
    // The count goes up per message, not per entry: with four entries the third message is 3 * 100
    // / 4 = 75, and the fifth goes past the end to 125.
    EXPECT_EQ(progress_[2].count, 3);
    EXPECT_EQ(progress_[2].percent, 75);
    EXPECT_EQ(progress_[4].count, 5);
    EXPECT_EQ(progress_[4].percent, 125);  // not capped

    // Halves go to the even neighbour.
    std::string eight;
    // Eight entries make the steps 12.5, 25 and 37.5. The two halves tell the rounding rule apart:
    // always rounding up would give 13 and 38, always cutting off 12 and 37, while going to the
    // even neighbour gives 12 and 38.
    for (int i = 0; i < 8; ++i) eight += entry + std::to_string(i) + "\n";
    extract(eight + "say m\\n\nsay m\\n\nsay m\\n\n");
    ASSERT_EQ(progress_.size(), 3u);
    EXPECT_EQ(progress_[0].percent, 12);  // 12.5
    EXPECT_EQ(progress_[1].percent, 25);
    EXPECT_EQ(progress_[2].percent, 38);  // 37.5

    // No entries give 0.
    extract("say m\\n\n");
    ASSERT_EQ(progress_.size(), 1u);
    // With an empty listing the divisor would be zero; the percentage has to be a plain 0 while
    // the message still arrives.
    EXPECT_EQ(progress_[0].percent, 0);
    ::unsetenv("KIVLISTING_SCRIPT");

    // The bridge passes no message shorter than two bytes, so the rule for
    // one character is the cleaner's alone.
    EXPECT_EQ(kiv::ProgressText(QStringLiteral("x")), QStringLiteral("x"));
}

// --- overwriting --------------------------------------------------------------

const Files kThree = {{"x1.txt", "new1"}, {"x2.txt", "new2"}, {"x3.txt", "new3"}};

// One way to answer the overwrite dialog and its expected effect. With x1.txt and x2.txt in place,
// an answer that holds for one file is asked for twice, and one that settles the rest of the job
// is asked for once.
struct OverwriteCase {
    const char *name;
    std::function<void(frmOverwrite *)> answer;
    int prompts;    // dialogs shown for the two existing files
    bool replaced;  // the two existing files got the archive's content
};

// GoogleTest finds this by argument-dependent lookup, so it must be in the namespace of
// OverwriteCase. Without it a failing case would be printed as raw bytes instead of its name.
void PrintTo(const OverwriteCase &c, std::ostream *os) {
    *os << c.name;
}

void Press(frmOverwrite *d, const char *button) {
    // Tab from the focused "No" through the tab order to the button, then
    // Space, as a keyboard user would.
    static const char *const order[] = {"cmdNo", "Command2", "cmdCancel", "cmdYes", "Command1"};
    // The focus widget is fetched anew for each key, because every Tab moves it. For "cmdYes" the
    // loop sends three Tabs: past cmdNo, Command2 and cmdCancel.
    for (const char *b : order) {
        if (QString(b) == button)
            break;
        QTest::keyClick(d->focusWidget(), Qt::Key_Tab);
    }
    // Checks that the dialog's real tab order agrees with the table above; otherwise Space would
    // press a different button and the test would report a misleading result.
    ASSERT_EQ(d->focusWidget()->objectName(), button);
    QTest::keyClick(d->focusWidget(), Qt::Key_Space);
}

class OverwriteAnswers : public Extraction, public testing::WithParamInterface<OverwriteCase> {};

// x3.txt has no older copy and is expected as "new3" in every case: even Cancel and closing the
// window decide only about files that exist.
TEST_P(OverwriteAnswers, DecideWhichExistingFilesAreReplaced) {
    MakeZip(Work("t.zip"), kThree);
    kivtest::WriteFile(out_ / "x1.txt", "old1");
    kivtest::WriteFile(out_ / "x2.txt", "old2");
    QString firstCaption;
    DialogAnswerer<frmOverwrite> answerer([&](frmOverwrite *d) {
        // Only the first caption is kept, since with "Yes" a second dialog follows for x2.txt. It
        // is read before the answer is given, as the answer closes the dialog.
        if (firstCaption.isEmpty())
            firstCaption = d->findChild<QLabel *>("lblCaption")->toolTip();
        GetParam().answer(d);
    });
    const bool result = control_->UnzipFile(Q(Work("t.zip")), Q(out_), true, {}, true);

    EXPECT_EQ(answerer.Count(), GetParam().prompts);
    const bool r = GetParam().replaced;
    EXPECT_EQ(Tree(out_), (Files{{"x1.txt", r ? "new1" : "old1"},
                                 {"x2.txt", r ? "new2" : "old2"},
                                 {"x3.txt", "new3"}}));
    EXPECT_EQ(firstCaption, Q(out_ / "x1.txt") + "\r\ncurrently exists.\r\n\r\nOverwrite File?");
    ASSERT_EQ(complete_.size(), 1u);
    // For the answers that keep the old files the exact status is left open; it's only required
    // that the return value is true precisely when the reported code is 0.
    EXPECT_EQ(result, complete_[0].first == 0);
    if (r) {
        EXPECT_TRUE(result);
    }
}

// The last argument turns each case's name into the test's name, so names must be unique and free
// of blanks and punctuation. Enter presses the focused "No", which covers one file and so brings a
// second dialog, whereas Escape brings none.
INSTANTIATE_TEST_SUITE_P(
    Control, OverwriteAnswers,
    testing::Values(
        OverwriteCase{"Yes", [](frmOverwrite *d) { Press(d, "cmdYes"); }, 2, true},
        OverwriteCase{"YesToAll", [](frmOverwrite *d) { Press(d, "Command1"); }, 1, true},
        OverwriteCase{"EnterIsNo",
                      [](frmOverwrite *d) { QTest::keyClick(d->focusWidget(), Qt::Key_Return); }, 2,
                      false},
        OverwriteCase{"EscapeIsNoToAll",
                      [](frmOverwrite *d) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); }, 1,
                      false},
        OverwriteCase{"Cancel", [](frmOverwrite *d) { Press(d, "cmdCancel"); }, 1, false},
        OverwriteCase{"TitleBarClose", [](frmOverwrite *d) { d->close(); }, 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Extraction, ForceReplacesEveryExistingFileWithoutAsking) {
    MakeZip(Work("t.zip"), kThree);
    kivtest::WriteFile(out_ / "x1.txt", "old1");
    kivtest::WriteFile(out_ / "x3.txt", "old3");
    // No dialog is expected. Should one appear, it is closed and counted, so the test fails at the
    // count instead of waiting for a user.
    DialogAnswerer<frmOverwrite> answerer([](frmOverwrite *d) { d->close(); });
    EXPECT_TRUE(control_->UnzipFile(Q(Work("t.zip")), Q(out_), true, {}, false, false, true));
    EXPECT_EQ(answerer.Count(), 0);
    // Covers both kinds at once: x1.txt and x3.txt are replaced, x2.txt is newly written.
    EXPECT_EQ(Tree(out_), kThree);
    EXPECT_TRUE(Remembered("OverwritePrompt"));  // ForceOverwrite asks, and answers itself
}

TEST_F(Extraction, WithoutPromptingExistingFilesStay) {
    MakeZip(Work("t.zip"), kThree);
    kivtest::WriteFile(out_ / "x2.txt", "old2");
    DialogAnswerer<frmOverwrite> answerer([](frmOverwrite *d) { d->close(); });
    // Relies on the defaults, which neither prompt nor force: x2.txt is skipped silently and the
    // files around it are still extracted.
    control_->UnzipFile(Q(Work("t.zip")), Q(out_));
    EXPECT_EQ(answerer.Count(), 0);
    EXPECT_EQ(Tree(out_), (Files{{"x1.txt", "new1"}, {"x2.txt", "old2"}, {"x3.txt", "new3"}}));
    EXPECT_FALSE(Remembered("OverwritePrompt"));
}

TEST_F(Extraction, HostDestroyingTheControlDuringAQuestionEndsTheJobCleanly) {
    MakeZip(Work("t.zip"), kThree);
    kivtest::WriteFile(out_ / "x1.txt", "old1");
    kivtest::WriteFile(out_ / "x2.txt", "old2");
    // The dialog belongs to the control and goes with it; the files stay.
    DialogAnswerer<frmOverwrite> answerer([this](frmOverwrite *) { control_.reset(); });
    // control_ becomes null while UnzipFile is still running, so the call is made through a plain
    // pointer. After it returns, raw points to a destroyed object and must not be used again.
    Kiv_Zip *raw = control_.get();
    raw->UnzipFile(Q(Work("t.zip")), Q(out_), true, {}, true);
    EXPECT_EQ(answerer.Count(), 1);
    EXPECT_EQ(control_, nullptr);
    // The job ended after its control was gone, so there was nothing left to emit a completion
    // event.
    EXPECT_TRUE(complete_.empty());
    EXPECT_EQ(kivtest::ReadFile(out_ / "x1.txt"), "old1");
    EXPECT_EQ(kivtest::ReadFile(out_ / "x2.txt"), "old2");
}

// --- passwords ----------------------------------------------------------------

const Files kSecret = {{"s1.txt", "first secret"}, {"docs/s2.txt", "second secret"}};

class Passwords : public Extraction {
  protected:
    void SetUp() override {
        Extraction::SetUp();
        // Skipping in SetUp keeps the test body from running, so a machine without the zip tool
        // reports these tests as skipped, not failed.
        if (!kivtest::HaveTool("zip"))
            GTEST_SKIP() << "zip missing";
        MakeEncryptedZip(Work("s.zip"), Work("src"), kSecret, "right pw");
    }
    // Folder names are on so that docs/s2.txt comes back under its stored path and the result can
    // be compared with kSecret as a whole. An empty password means none was given.
    bool Unzip(const QString &password) {
        return control_->UnzipFile(Q(Work("s.zip")), Q(out_), true, password, false, true);
    }
};

TEST_F(Passwords, GivenPasswordAnswersWithoutADialog) {
    DialogAnswerer<frmPassword> answerer([](frmPassword *d) { d->close(); });
    EXPECT_TRUE(Unzip("right pw"));
    EXPECT_EQ(answerer.Count(), 0);
    EXPECT_EQ(Tree(out_), kSecret);
}

TEST_F(Passwords, WrongGivenPasswordEndsWithBadPassword) {
    DialogAnswerer<frmPassword> answerer([](frmPassword *d) { d->close(); });
    // The check in traditional zip encryption is so short that a wrong password can pass it by
    // chance. The archive was made with this very word as one to be refused, which keeps the
    // outcome the same on every run.
    EXPECT_FALSE(Unzip("wrong"));
    EXPECT_EQ(answerer.Count(), 0);
    ASSERT_EQ(complete_.size(), 1u);
    // Pins the number as well as the text, so a renumbered enum would be noticed here.
    EXPECT_EQ(complete_[0], std::make_pair(82, QString("UnZipErrBadPassword")));
    EXPECT_TRUE(Tree(out_).empty());
}

TEST_F(Passwords, DialogAnswerUnlocksTheArchiveOnce) {
    DialogAnswerer<frmPassword> answerer([](frmPassword *d) {
        // The blank inside "right pw" has to survive; only those at the two ends are dropped.
        QTest::keyClicks(d->focusWidget(), "  right pw ");  // blanks around are dropped
        QTest::keyClick(d->focusWidget(), Qt::Key_Return);
    });
    EXPECT_TRUE(Unzip({}));
    EXPECT_EQ(answerer.Count(), 1);  // the accepted password serves the second entry
    EXPECT_EQ(Tree(out_), kSecret);
}

TEST_F(Passwords, CancelledDialogAsksNoMoreAndExtractsNothing) {
    DialogAnswerer<frmPassword> answerer(
        [](frmPassword *d) { QTest::keyClick(d->focusWidget(), Qt::Key_Escape); });
    EXPECT_FALSE(Unzip({}));
    // The archive has two encrypted entries, so a count of 1 shows that cancelling at the first
    // also settles the second.
    EXPECT_EQ(answerer.Count(), 1);
    ASSERT_EQ(complete_.size(), 1u);
    EXPECT_EQ(complete_[0].first, Kiv_Zip::UnZipErrBadPassword);
    EXPECT_TRUE(Tree(out_).empty());
}

// The host destroys the control while the password dialog shows its own
// "Please enter a password." box: both boxes go with the control, the job
// ends quietly and nothing is extracted.
TEST_F(Passwords, HostDestroyingTheControlDuringTheEmptyPasswordMessageEndsTheJobCleanly) {
    int boxes = 0;
    kivtest::WhenShown<frmPassword>([&](frmPassword *d) {
        // The handler for the message box is set up before the key press, because that key press
        // is what opens the box.
        kivtest::WhenShown<QMessageBox>([&](QMessageBox *) {
            ++boxes;
            control_.reset();
        });
        QTest::keyClick(d->focusWidget(), Qt::Key_Return);  // OK with an empty box
    });
    Kiv_Zip *raw = control_.get();
    raw->UnzipFile(Q(Work("s.zip")), Q(out_), true, {}, false, true);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(control_, nullptr);
    EXPECT_TRUE(complete_.empty());
    EXPECT_TRUE(Tree(out_).empty());
}

// A host without a desktop answers both questions through its own factory.
class ScriptedAnswers : public kiv::DialogFactory {
  public:
    // Answers without showing anything: Ask returns at once, and the caption is noted in the
    // factory because the question object itself may be gone when the test looks. Response and
    // ApplyToAll are fixed, and together they let the existing file be replaced.
    struct Overwrite : kiv::OverwriteQuestion {
        ScriptedAnswers *owner;
        void SetTheCaption(const QString &c) override { owner->captions << c; }
        void Ask(QWidget *) override {}
        int32_t Response() const override { return 6; }
        bool ApplyToAll() const override { return true; }
    };
    struct Secret : kiv::PasswordQuestion {
        // Points back to the factory that made the question. It isn't set until NewPasswordDialog
        // assigns it, so the object must come from there, and it must not outlive the factory.
        ScriptedAnswers *owner;
        // Counted when the question is put, not when the object is created, so the number is that
        // of real password requests.
        void Ask(QWidget *) override { ++owner->passwordQuestions; }
        bool Cancelled() const override { return false; }
        QString Password() const override { return "right pw"; }
    };
    std::unique_ptr<kiv::OverwriteQuestion> NewOverwriteDialog() override {
        auto q = std::make_unique<Overwrite>();
        q->owner = this;
        return q;
    }
    std::unique_ptr<kiv::PasswordQuestion> NewPasswordDialog() override {
        auto q = std::make_unique<Secret>();
        q->owner = this;
        return q;
    }
    QStringList captions;
    int passwordQuestions = 0;
};

TEST_F(Passwords, InstalledFactoryAnswersInsteadOfTheDialogs) {
    // Gives the overwrite question something to ask about; without an existing s1.txt only the
    // password would be requested.
    kivtest::WriteFile(out_ / "s1.txt", "old");
    auto factory = std::make_unique<ScriptedAnswers>();
    // Install takes over the ownership, so this pointer is the test's way back to the recorded
    // answers. It is valid as long as the factory stays installed.
    ScriptedAnswers *answers = factory.get();
    kiv::DialogFactory::Install(std::move(factory));
    // The installed factory is shared by the whole process. The destructor removes it however the
    // test ends, so the following tests meet the real dialogs again.
    struct Restore {
        ~Restore() { kiv::DialogFactory::Install(nullptr); }
    } restore;
    DialogAnswerer<frmOverwrite> overwrite([](frmOverwrite *d) { d->close(); });
    DialogAnswerer<frmPassword> password([](frmPassword *d) { d->close(); });
    const bool result = control_->UnzipFile(Q(Work("s.zip")), Q(out_), true, {}, true, true);
    const QStringList captions = answers->captions;
    const int passwordQuestions = answers->passwordQuestions;

    EXPECT_TRUE(result);
    EXPECT_EQ(Tree(out_), kSecret);
    // One caption only: docs/s2.txt doesn't exist yet, so it raises no question.
    EXPECT_EQ(captions,
              QStringList{Q(out_ / "s1.txt") + "\r\ncurrently exists.\r\n\r\nOverwrite File?"});
    EXPECT_EQ(passwordQuestions, 1);
    EXPECT_EQ(overwrite.Count() + password.Count(), 0);
}

// Switched to non-interactive, the control asks no one: not its dialogs,
// not the host's factory. The call's password and choice answer instead.
TEST_F(Passwords, NonInteractiveTakesTheCallsAnswersAndAsksNothing) {
    kivtest::WriteFile(out_ / "s1.txt", "old");
    auto factory = std::make_unique<ScriptedAnswers>();
    ScriptedAnswers *answers = factory.get();
    kiv::DialogFactory::Install(std::move(factory));
    struct Restore {
        ~Restore() { kiv::DialogFactory::Install(nullptr); }
    } restore;
    control_->SetInteractive(false);
    EXPECT_FALSE(control_->property("Interactive").toBool());

    // No password given: every locked entry ends with the password status.
    EXPECT_FALSE(control_->UnzipFile(Q(Work("s.zip")), Q(out_), true, {}, true, true));
    ASSERT_EQ(complete_.size(), 1u);
    EXPECT_EQ(complete_[0].first, Kiv_Zip::UnZipErrBadPassword);
    // The call's password; asked whether to overwrite, the call did not force.
    complete_.clear();
    control_->UnzipFile(Q(Work("s.zip")), Q(out_), true, "right pw", true, true);
    EXPECT_EQ(kivtest::ReadFile(out_ / "s1.txt"), "old");
    // The call forces: replaced without a question.
    EXPECT_TRUE(control_->UnzipFile(Q(Work("s.zip")), Q(out_), true, "right pw", true, true, true));
    EXPECT_EQ(Tree(out_), kSecret);

    EXPECT_TRUE(answers->captions.isEmpty());
    EXPECT_EQ(answers->passwordQuestions, 0);
}

// --- selections ---------------------------------------------------------------

const Files kMixed = {{"README.TXT", "top"},     {"docs/README.TXT", "docs"},
                      {"src/readme.txt", "src"}, {"src/main.c", "int main;"},
                      {"other.txt", "other"},    {"src/deep/Readme.Txt", "deep"}};

TEST_F(Extraction, ListingSelectsEveryEntry) {
    MakeZip(Work("m.zip"), kMixed);
    List(Work("m.zip"));
    // Extract all files is false here, so the six files come from the selection that the listing
    // made, not from the flag.
    EXPECT_TRUE(control_->UnzipFile(Q(Work("m.zip")), Q(out_), false, {}, false, true));
    EXPECT_EQ(Tree(out_), kMixed);
    ASSERT_EQ(progress_.size(), 6u);
    EXPECT_EQ(progress_.back().percent, 100);
}

TEST_F(Extraction, SelectionByNameTakesEveryFolderAndIgnoresCase) {
    MakeZip(Work("m.zip"), kMixed);
    List(Work("m.zip"));
    control_->ClearFilesToUnzip();
    // The name is trimmed, compared without regard to case, and matched against the last part of
    // the stored path. So it takes README.TXT, docs/README.TXT, src/readme.txt and
    // src/deep/Readme.Txt, and leaves main.c and other.txt.
    control_->AddFileToUnzip("  readme.TXT ", 2);  // the number is ignored with a name
    EXPECT_TRUE(control_->UnzipFile(Q(Work("m.zip")), Q(out_), false, {}, false, true));
    EXPECT_EQ(Tree(out_), (Files{{"README.TXT", "top"},
                                 {"docs/README.TXT", "docs"},
                                 {"src/readme.txt", "src"},
                                 {"src/deep/Readme.Txt", "deep"}}));
    ASSERT_EQ(progress_.size(), 4u);
    // One call selected four entries, and all four count in the divisor: the second message is 2
    // of 4, or 50 percent.
    EXPECT_EQ(progress_[1].percent, 50);
    EXPECT_EQ(progress_[3].percent, 100);
}

TEST_F(Extraction, SelectionByNumber) {
    MakeZip(Work("m.zip"), kMixed);
    List(Work("m.zip"));
    control_->ClearFilesToUnzip();
    const int count = static_cast<int>(listed_.size());
    ASSERT_EQ(count, 6);
    // Numbers run from 1 to the number of entries, so 0 and 7 are the nearest values outside the
    // range on either side.
    control_->AddFileToUnzip({}, 0);          // out of range: nothing
    control_->AddFileToUnzip({}, count + 1);  // out of range: nothing
    control_->AddFileToUnzip(" ", 2);         // a blank name counts as none
    control_->AddFileToUnzip({}, 5);
    control_->AddFileToUnzip({}, 5);  // again: counted again, still one entry

    Files expected;
    // The expected names are looked up by the numbers the listing reported, so the test doesn't
    // depend on which entries happen to be 2 and 5.
    for (int i : {2, 5}) expected[listed_.at(i)] = kMixed.at(listed_.at(i));
    EXPECT_TRUE(control_->UnzipFile(Q(Work("m.zip")), Q(out_), false, {}, false, true));
    EXPECT_EQ(Tree(out_), expected);
    // Three counted for two entries: the divisor is the host's count (the
    // out-of-range numbers counted nothing).
    ASSERT_EQ(progress_.size(), 2u);
    // Number 2 counts once and number 5 twice, so the last of the two messages is 2 of 3, which is
    // 66.7 and rounds to 67. Progress doesn't reach 100 here.
    EXPECT_EQ(progress_[1].percent, 67);
}

TEST_F(Extraction, ClearedSelectionExtractsNothingButAllFilesStillMeansAll) {
    MakeZip(Work("m.zip"), kMixed);
    List(Work("m.zip"));
    control_->ClearFilesToUnzip();
    // Nothing selected: nothing to do, and not the whole archive.
    EXPECT_TRUE(control_->UnzipFile(Q(Work("m.zip")), Q(out_), false, {}, false, true));
    EXPECT_TRUE(Tree(out_).empty());
    // An empty selection counts as success, yet no completion event is sent, so a host can't wait
    // for one in this case.
    EXPECT_TRUE(complete_.empty());

    // ExtractAllFiles: the whole archive whatever was selected.
    control_->AddFileToUnzip("main.c");
    EXPECT_TRUE(control_->UnzipFile(Q(Work("m.zip")), Q(out_), true, {}, false, true));
    EXPECT_EQ(Tree(out_), kMixed);
    // progress_ isn't cleared between the two runs, so six events also show that the run with the
    // empty selection emitted none.
    ASSERT_EQ(progress_.size(), 6u);  // counted against the whole archive
    EXPECT_EQ(progress_.back().percent, 100);
}

TEST_F(Extraction, SelectionOnAnotherArchiveDoesNotCarryOver) {
    MakeZip(Work("m.zip"), kMixed);
    MakeZip(Work("t.zip"), kThree);
    List(Work("m.zip"));
    control_->ClearFilesToUnzip();
    control_->AddFileToUnzip("main.c");
    // The selection of main.c belongs to m.zip. Naming another archive replaces the list, and its
    // entries start out all selected, so all three files are extracted although the flag is false.
    EXPECT_TRUE(control_->UnzipFile(Q(Work("t.zip")), Q(out_), false));
    EXPECT_EQ(Tree(out_), kThree);
    // The list now is the other archive's; selecting there works as well.
    control_->ClearFilesToUnzip();
    control_->AddFileToUnzip("x2.txt");
    // The first run left all three files here. Without emptying the folder they would still be in
    // Tree, and x2.txt would be kept as an existing file instead of being extracted again.
    fs::remove_all(out_);
    fs::create_directories(out_);
    EXPECT_TRUE(control_->UnzipFile(Q(Work("t.zip")), Q(out_), false));
    EXPECT_EQ(Tree(out_), (Files{{"x2.txt", "new2"}}));
}

}  // namespace
