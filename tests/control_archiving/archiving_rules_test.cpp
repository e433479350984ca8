// The control's archiving methods against the stand-in zip engine: what each
// call hands the engine, how engine lines become ZipProgress, and the calls
// that must fail without any event.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <memory>

#include "archiving_recorder.h"
#include "control/kiv_zip.h"
#include "control_test_env.h"
#include "fake_engine_fixture.h"

namespace {

using kivtest::ArchivingRecorder;
using kivtest::FakeZipEngine;

// Positions in the flags array that the fake engine keeps for the last job. They are switches of 0
// or 1, except that kRecurse holds 2 when subfolders are wanted.
constexpr int kEncrypt = 2, kJunkDir = 13, kUpdate = 18, kComment = 22, kRecurse = 26;

// Gives each test its own environment, control, fake engine and recorder. A test fills
// engine.State() first, then calls the control, then reads back both the recorded events and the
// state the engine was left with.
class ArchivingRulesTest : public testing::Test {
  protected:
    void SetUp() override {
        // ZipDirectory leaves the process in the job's folder, so the folder from before is noted
        // here and put back in TearDown. Without that the next test would start in this test's
        // work folder.
        m_sFolder = QDir::currentPath();
        env = std::make_unique<kivtest::ControlTestEnvironment>();
        zip = std::make_unique<Kiv_Zip>();
        engine.Activate();  // the stand-in instead of the installed engine
        events = std::make_unique<ArchivingRecorder>(*zip);
        std::filesystem::create_directories(work());
    }
    void TearDown() override {
        events.reset();
        // The control ends here while env still stands, because ending it saves options to the
        // stores that env sets up.
        zip.reset();
        QDir::setCurrent(m_sFolder);
    }

    std::filesystem::path work() const { return env->WorkDir(); }
    // The empty name is handled apart because joining an empty path would add a trailing
    // separator, and tests compare the engine's root folder with work() as exact text.
    QString Work(const std::string &name = {}) const {
        return QString::fromStdString((name.empty() ? work() : work() / name).string());
    }
    // Lists the file patterns of the last job in the order the engine got them. A slot within
    // count that holds no text makes value() throw, so a gap fails the test instead of shortening
    // the list.
    std::vector<std::string> Specs() const {
        std::vector<std::string> specs;
        const FakeZipState &s = engine.State();
        for (int i = 0; i < s.count; ++i) specs.push_back(s.table[static_cast<size_t>(i)].value());
        return specs;
    }
    bool ZipDir(const QString &archive = {}, bool subfolders = false, short level = 6) {
        // ZipDirectory takes the folder by non-const reference, so it needs a named variable and
        // not a temporary.
        QString folder = Work();
        return zip->ZipDirectory(archive.isEmpty() ? Work("out.zip") : archive, folder, subfolders,
                                 {}, {}, level);
    }

    FakeZipEngine engine{true};
    std::unique_ptr<kivtest::ControlTestEnvironment> env;
    std::unique_ptr<Kiv_Zip> zip;
    std::unique_ptr<ArchivingRecorder> events;
    QString m_sFolder;
};

// One piece of engine output and the exact text the host must get for it, trailing blanks
// included.
struct LineCase {
    const char *name;
    std::string line;
    QString shown;
};

// GoogleTest finds this overload by argument lookup and prints the case name in messages instead
// of the raw bytes of the struct.
void PrintTo(const LineCase &c, std::ostream *os) {
    *os << c.name;
}

class ProgressTextTest : public ArchivingRulesTest, public testing::WithParamInterface<LineCase> {};

TEST_P(ProgressTextTest, EngineLineReachesTheHostCleanedUp) {
    engine.State().script = {FakeZipEngine::Print(GetParam().line)};
    ASSERT_TRUE(ZipDir());
    // One printed piece must give exactly one event, and checking the size first keeps the index
    // below in range.
    ASSERT_EQ(events->progress.size(), 1u);
    EXPECT_EQ(events->progress[0].text, GetParam().shown);
    EXPECT_EQ(events->progress[0].fileCount, 1);
}

// Together the cases fix the outcome: letters are lowered, each "updating" then becomes
// "Compressing" with its capital kept, a carriage return and line feed pair becomes one blank, a
// lone one of either becomes a blank too, and the first character is raised. So "\r\n" ends as one
// blank but "\n\r" as two, and a line that starts with blanks shows no capital at all.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressTextTest,
    testing::Values(LineCase{"LeadingBlanksStayAllLowerCase", "  adding: Docs/Upper.TXT\n",
                             QStringLiteral("  adding: docs/upper.txt ")},
                    LineCase{"UpdatingBecomesCompressing", "updating: Notes.TXT\r\n",
                             QStringLiteral("Compressing: notes.txt ")},
                    LineCase{"UpdatingInsideANameToo", "adding: My_UPDATING_file.txt\n",
                             QStringLiteral("Adding: my_Compressing_file.txt ")},
                    LineCase{"LoneCarriageReturnsAndLineFeeds", "deleting: A\rB\n\r",
                             QStringLiteral("Deleting: a b  ")},
                    LineCase{"FirstLetterRaised", "freshening: x", QStringLiteral("Freshening: x")},
                    LineCase{"TwoCharacters", "ok", QStringLiteral("Ok")}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST_F(ArchivingRulesTest, CollectedFilesGiveProgressToAHundredPercent) {
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        zip->AddFileToZip(QString::fromLatin1(name));
    // The engine prints a name and its outcome as separate pieces. Five pieces must give three
    // events, so the bracketed outcomes neither raise an event nor move the count.
    engine.State().script = {
        FakeZipEngine::Print("adding: a.txt"), FakeZipEngine::Print(" (deflated 5%)\n"),
        FakeZipEngine::Print("adding: b.txt"), FakeZipEngine::Print(" (stored 0%)\n"),
        FakeZipEngine::Print("adding: c.txt")};
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip")));
    ASSERT_EQ(events->progress.size(), 3u);
    // The percentage is the event's number over the collected files: 1 of 3 is 33.3 and gives 33,
    // 2 of 3 is 66.7 and gives 67, 3 of 3 gives 100.
    const short expected[] = {33, 67, 100};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events->progress[i].fileCount, static_cast<int>(i + 1));
        EXPECT_EQ(events->progress[i].percent, expected[i]);
    }
    EXPECT_EQ(Specs(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));

    // The count starts again after a job: the next job sees only its files.
    zip->ClearFilesToZip();
    zip->AddFileToZip(QStringLiteral("d.txt"));
    zip->AddFileToZip(QStringLiteral("e.txt"));
    // The recorder adds up over jobs, so without this the size check below would see six events
    // and the indexes would point at the first job.
    events->Clear();
    // The third piece is a warning and not a file, yet it counts as one more: 3 events over 2
    // collected files make 150.
    engine.State().script = {FakeZipEngine::Print("adding: d.txt"),
                             FakeZipEngine::Print("adding: e.txt"),
                             FakeZipEngine::Print("warning: e.txt changed")};
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip")));
    ASSERT_EQ(events->progress.size(), 3u);
    EXPECT_EQ(events->progress[1].percent, 100);
    EXPECT_EQ(events->progress[2].percent, 150);  // extra lines are not capped
}

TEST_F(ArchivingRulesTest, PercentHalvesGoToTheEvenNeighbour) {
    // Eight files put every odd step on an exact half: 1 of 8 is 12.5, 3 of 8 is 37.5, 5 of 8 is
    // 62.5 and 7 of 8 is 87.5.
    for (int i = 0; i < 8; ++i) zip->AddFileToZip(QStringLiteral("f%1").arg(i));
    for (int i = 0; i < 8; ++i) engine.State().script.push_back(FakeZipEngine::Print("adding: f"));
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip")));
    std::vector<short> percents;
    for (const auto &e : events->progress) percents.push_back(e.percent);
    // Halves go to the even number, so 12.5 gives 12 and 37.5 gives 38. Rounding halves upwards
    // would give 13 and 63 in the first and fifth places.
    EXPECT_EQ(percents, (std::vector<short>{12, 25, 38, 50, 62, 75, 88, 100}));
}

TEST_F(ArchivingRulesTest, DirectoryJobsReportZeroPercent) {
    engine.State().script = {FakeZipEngine::Print("adding: a"), FakeZipEngine::Print("adding: b")};
    // If this one collected name were used as the total, the two events would show 100 and 200
    // percent. Zero in both proves that the directory job leaves it out, while fileCount still
    // runs.
    zip->AddFileToZip(QStringLiteral("ignored by ZipDirectory"));
    ASSERT_TRUE(ZipDir());
    ASSERT_EQ(events->progress.size(), 2u);
    EXPECT_EQ(events->progress[0].percent, 0);
    EXPECT_EQ(events->progress[1].percent, 0);
    EXPECT_EQ(events->progress[1].fileCount, 2);
}

TEST_F(ArchivingRulesTest, BlankFileNameClearsTheCollection) {
    zip->AddFileToZip(QStringLiteral(" padded name "));
    // A name made of blanks is not added but empties the collection, so the name before it is lost
    // as well and the job has nothing to do.
    zip->AddFileToZip(QStringLiteral("   "));
    EXPECT_FALSE(zip->ZipSingleFile(Work("out.zip")));
    EXPECT_TRUE(events->Silent());
    // This is stricter than counting ZpArchive calls: no engine function may have been called.
    EXPECT_TRUE(engine.State().calls.empty());

    zip->AddFileToZip(QStringLiteral(" padded name "));
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip")));
    EXPECT_EQ(Specs(), (std::vector<std::string>{" padded name "}));  // kept as given
}

// One wildcard text and the patterns the engine must receive for it when a directory job runs.
struct WildCase {
    const char *name;
    QString wildcards;  // null: AddZipFileWildCards is not called
    std::vector<std::string> specs;
};

void PrintTo(const WildCase &c, std::ostream *os) {
    *os << c.name;
}

class WildCardTest : public ArchivingRulesTest, public testing::WithParamInterface<WildCase> {};

TEST_P(WildCardTest, SlotsBecomeTheJobsFilePatterns) {
    // A null QString and an empty one differ here: QString() skips the call, while
    // QStringLiteral("") makes it with empty text. Both must end in the pattern for everything.
    if (!GetParam().wildcards.isNull())
        zip->AddZipFileWildCards(GetParam().wildcards);
    ASSERT_TRUE(ZipDir());
    EXPECT_EQ(Specs(), GetParam().specs);
}

// The text is cut at each bar and the slots are trimmed, so " *.txt | *.md " gives two clean
// patterns. The first empty slot ends the list: "*.txt||*.md" keeps just "*.txt", and "|*.md"
// keeps nothing, which is replaced by "*.*" like any text without a pattern.
INSTANTIATE_TEST_SUITE_P(
    Patterns, WildCardTest,
    testing::Values(WildCase{"NeverSet", QString(), {"*.*"}},
                    WildCase{"Empty", QStringLiteral(""), {"*.*"}},
                    WildCase{"BlanksOnly", QStringLiteral("   "), {"*.*"}},
                    WildCase{"One", QStringLiteral("*.txt"), {"*.txt"}},
                    WildCase{"TwoTrimmed", QStringLiteral(" *.txt | *.md "), {"*.txt", "*.md"}},
                    WildCase{"EmptySlotEndsTheList", QStringLiteral("*.txt||*.md"), {"*.txt"}},
                    WildCase{"LeadingBarGivesEverything", QStringLiteral("|*.md"), {"*.*"}}),
    [](const testing::TestParamInfo<WildCase> &info) { return std::string(info.param.name); });

TEST_F(ArchivingRulesTest, WildCardsStayAndTheirFilePatternsRemainCollected) {
    zip->AddZipFileWildCards(QStringLiteral("*.txt|*.md"));
    ASSERT_TRUE(ZipDir());
    // The wildcards outlive a job, and running it again must not add them a second time: two
    // patterns are expected, not four.
    ASSERT_TRUE(ZipDir());
    EXPECT_EQ(Specs(), (std::vector<std::string>{"*.txt", "*.md"}));

    // AddFileToZip adds to what ZipDirectory left in the wrapper...
    zip->AddFileToZip(QStringLiteral("extra.bin"));
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip")));
    EXPECT_EQ(Specs(), (std::vector<std::string>{"*.txt", "*.md", "extra.bin"}));
    // ...and ClearFilesToZip gives a clean list.
    zip->ClearFilesToZip();
    zip->AddFileToZip(QStringLiteral("only.bin"));
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip")));
    EXPECT_EQ(Specs(), (std::vector<std::string>{"only.bin"}));
    // ZipSingleFile keeps the base folder ZipDirectory set.
    EXPECT_EQ(engine.State().rootFolder, std::optional<std::string>(work().string()));
}

TEST_F(ArchivingRulesTest, MoreThanAHundredPatternsRefuseTheDirectoryJob) {
    // Builds "*.e1" to "*.e100", all different, so that the last one arriving as "*.e100" shows
    // that none was dropped or cut off.
    QStringList hundred;
    for (int i = 1; i <= 100; ++i) hundred << QStringLiteral("*.e%1").arg(i);
    zip->AddZipFileWildCards(hundred.join(u'|'));
    ASSERT_TRUE(ZipDir());
    EXPECT_EQ(engine.State().count, 100);
    EXPECT_EQ(Specs().back(), "*.e100");

    // The accepted job left its calls in the state, so it is reset for the empty check below to
    // speak of the refused job alone.
    engine.State().Reset();
    events->Clear();
    zip->AddZipFileWildCards(hundred.join(u'|') + QStringLiteral("|*.e101"));
    EXPECT_FALSE(ZipDir());
    EXPECT_TRUE(events->Silent());
    EXPECT_TRUE(engine.State().calls.empty());

    // A new text replaces the old one, so the refusal does not last: the control now has one
    // pattern instead of 101.
    zip->AddZipFileWildCards(QStringLiteral("*.txt"));
    EXPECT_TRUE(ZipDir());
}

// The option lifts the limit on collected files, under which 1024 names are refused, but leaves
// the separate limit on directory patterns as it is.
TEST_F(ArchivingRulesTest, AnyNumberOfFilesGoInOneJobOnlyWhenAskedFor) {
    Kiv_Zip::ZipScanOptions scan;
    scan.AnyNumberOfFiles = true;
    zip->SetZipScanOptions(scan);
    for (int i = 0; i < 2000; ++i) zip->AddFileToZip(QStringLiteral("f%1").arg(i));
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip")));
    // All 2000 names must travel in a single engine call, because splitting them would start
    // several jobs on the same archive.
    EXPECT_EQ(std::count(engine.State().calls.begin(), engine.State().calls.end(), "ZpArchive"), 1);
    EXPECT_EQ(engine.State().count, 2000);
    EXPECT_EQ(Specs().back(), "f1999");

    // The directory job's 100 patterns stay.
    QStringList patterns;
    for (int i = 1; i <= 101; ++i) patterns << QStringLiteral("*.e%1").arg(i);
    zip->AddZipFileWildCards(patterns.join(u'|'));
    EXPECT_FALSE(ZipDir());
}

TEST_F(ArchivingRulesTest, PasswordAndCommentAnswerTheEngine) {
    zip->AddFileToZip(QStringLiteral("a.txt"));
    // The engine asks for the comment once and for the password twice, so the second question
    // shows that the password is still held after the first answer.
    engine.State().script = {FakeZipEngine::Comment(), FakeZipEngine::Password(81),
                             FakeZipEngine::Password(81)};
    // Outer blanks are trimmed from both texts, while the blank inside "pass word" is part of the
    // password and must stay.
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip"), QStringLiteral("  pass word  "),
                                   QStringLiteral(" About this archive ")));
    // This is a reference, so the checks after the second job read that job's flags and answers
    // through the same name.
    const FakeZipState &s = engine.State();
    EXPECT_EQ(s.flags[kEncrypt], 1);
    EXPECT_EQ(s.flags[kComment], 1);
    // Going through c_str() cuts the answer buffer at its first NUL, so the unused rest of it does
    // not take part in the comparison.
    EXPECT_EQ(std::string(s.script[0].buffer.c_str()), "About this archive");
    EXPECT_EQ(std::string(s.script[1].buffer.c_str()), "pass word");
    EXPECT_EQ(std::string(s.script[2].buffer.c_str()), "pass word");
    for (const FakeZipStep &step : s.script) EXPECT_EQ(step.result, 0);

    // Blanks only: no encryption, no comment, and nothing to answer with.
    QString folder = Work();
    // The script runs again with its three questions. A step result of 0 means the control
    // answered and 1 means it had nothing to give, which is expected once both texts are trimmed
    // to nothing.
    ASSERT_TRUE(zip->ZipDirectory(Work("out.zip"), folder, false, QStringLiteral("   "),
                                  QStringLiteral("  ")));
    EXPECT_EQ(s.flags[kEncrypt], 0);
    EXPECT_EQ(s.flags[kComment], 0);
    EXPECT_EQ(s.script[0].result, 1);
    EXPECT_EQ(s.script[1].result, 1);
}

// One level passed to either method, with the byte the engine should then hold.
struct LevelCase {
    const char *name;
    bool directory;
    short level;
    int expected;  // the level byte the engine gets; the previous call used 3
};

void PrintTo(const LevelCase &c, std::ostream *os) {
    *os << c.name;
}

class LevelTest : public ArchivingRulesTest, public testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, LevelDigitReachesTheEngine) {
    const LevelCase &c = GetParam();
    zip->AddFileToZip(QStringLiteral("a.txt"));
    // Sets a known level first, so that a refused one can be told apart: it leaves '3' in place
    // instead of failing the job or falling back to the default of 6.
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip"), {}, {}, true, 3));
    ASSERT_EQ(engine.State().level, '3');
    if (c.directory) {
        ASSERT_TRUE(ZipDir({}, false, c.level));
    } else {
        ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip"), {}, {}, true, c.level));
    }
    // The engine holds the level as a digit character, so 9 is expected as '9' and not as the
    // number 9. Levels from 0 to 9 have such a digit; 10, 12 and -1 do not, and the digit of the
    // job before is used again, even when that job came from the other method.
    EXPECT_EQ(engine.State().level, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTest,
                         testing::Values(LevelCase{"SingleOne", false, 1, '1'},
                                         LevelCase{"SingleNine", false, 9, '9'},
                                         LevelCase{"SingleZeroStores", false, 0, '0'},
                                         LevelCase{"SingleTenKeepsPrevious", false, 10, '3'},
                                         LevelCase{"SingleNegativeKeepsPrevious", false, -1, '3'},
                                         LevelCase{"DirectoryNine", true, 9, '9'},
                                         LevelCase{"DirectoryZeroStores", true, 0, '0'},
                                         LevelCase{"DirectoryDefault", true, 6, '6'},
                                         LevelCase{"DirectoryTwelveKeepsPrevious", true, 12, '3'}),
                         [](const testing::TestParamInfo<LevelCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(ArchivingRulesTest, FolderNamesSubfoldersAndUpdateFlags) {
    zip->AddFileToZip(QStringLiteral("a.txt"));
    // The fourth argument switches folder names off, which sets kJunkDir to 1, and the last one
    // asks for an update.
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip"), {}, {}, false, 6, true));
    const FakeZipState &s = engine.State();
    EXPECT_EQ(s.flags[kJunkDir], 1);
    EXPECT_EQ(s.flags[kRecurse], 0);
    EXPECT_EQ(s.flags[kUpdate], 1);
    EXPECT_EQ(s.archivePath, std::optional<std::string>((work() / "out.zip").string()));

    QString folder = Work();
    // The folder travels by non-const reference, so a copy is kept to prove that the caller's text
    // comes back unchanged.
    const QString asGiven = folder;
    ASSERT_TRUE(zip->ZipDirectory(QStringLiteral("rel.zip"), folder, true));
    EXPECT_EQ(folder, asGiven);
    EXPECT_EQ(s.flags[kJunkDir], 0);
    EXPECT_EQ(s.flags[kRecurse], 2);
    // The update flag set by the job before must not carry over into this one.
    EXPECT_EQ(s.flags[kUpdate], 0);
    EXPECT_EQ(s.rootFolder, std::optional<std::string>(work().string()));
    // Archiving leaves the job's folder as the current folder.
    EXPECT_EQ(s.currentFolder, std::filesystem::canonical(work()).string());
    EXPECT_EQ(QDir::current().canonicalPath(),
              QString::fromStdString(std::filesystem::canonical(work()).string()));

    // Subfolders off again: the recursion flag follows each call.
    ASSERT_TRUE(zip->ZipDirectory(QStringLiteral("rel.zip"), folder, false));
    EXPECT_EQ(s.flags[kRecurse], 0);
}

TEST_F(ArchivingRulesTest, EngineStatusIsReportedAndGivesFalse) {
    zip->AddFileToZip(QStringLiteral("missing.txt"));
    // The fake engine returns this value from the job, and the control passes it on as the
    // completion code, with the enumeration member's name as its text.
    engine.State().status = 13;
    EXPECT_FALSE(zip->ZipSingleFile(Work("none.zip")));
    EXPECT_EQ(events->completions, (std::vector<int>{13}));
    EXPECT_EQ(events->completionTexts[0], QStringLiteral("zipErrFileMissing"));
    EXPECT_EQ(events->log, (std::vector<std::string>{"complete"}));  // no archive, no listing

    // Clears the first job's completion, so that index 0 below is the second one.
    events->Clear();
    engine.State().status = 99;  // not a member: empty text
    EXPECT_FALSE(ZipDir(Work("none.zip")));
    EXPECT_EQ(events->completions, (std::vector<int>{99}));
    EXPECT_TRUE(events->completionTexts[0].isEmpty());
}

TEST_F(ArchivingRulesTest, FailedJobOnAnExistingArchiveStillListsIt) {
    // Listing the archive after a job needs the real unzip engine next to the fake zip engine, so
    // the test is skipped where it was not built.
    if (!std::filesystem::exists(engine.Folder() / "kivunzip.dll"))
        GTEST_SKIP() << "the unzip engine is not built";
    const auto made = kivtest::RunPython(
        "import zipfile, sys\n"
        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
        "    z.writestr('kept.txt', 'old content')\n"
        "    z.writestr('docs/more.txt', 'more')\n",
        {(work() / "old.zip").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    zip->AddFileToZip(QStringLiteral("missing.txt"));
    engine.State().status = 13;
    EXPECT_FALSE(zip->ZipSingleFile(Work("old.zip")));
    // The completion event comes first, and its failure status does not stop the listing, which
    // shows the host what the archive still holds. No progress appears because the script is
    // empty.
    EXPECT_EQ(events->log, (std::vector<std::string>{"complete", "entry", "entry", "listed"}));
    EXPECT_EQ(events->listed,
              (std::vector<QString>{QStringLiteral("kept.txt"), QStringLiteral("docs/more.txt")}));
}

// One way to make an archiving call fail before the engine starts a job.
struct FailureCase {
    const char *name;
    // Takes the base fixture because ArchivingFailureTest is declared later and itself needs this
    // struct as its parameter type. The lambdas cast back down, which holds as long as
    // ArchivingFailureTest alone runs them.
    std::function<bool(ArchivingRulesTest &)> run;
};

void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.name;
}

// The using-declarations make protected members public, since the case lambdas are not members of
// the fixture and could not reach them otherwise.
class ArchivingFailureTest : public ArchivingRulesTest,
                             public testing::WithParamInterface<FailureCase> {
  public:
    using ArchivingRulesTest::engine;
    using ArchivingRulesTest::work;
    using ArchivingRulesTest::Work;
    using ArchivingRulesTest::zip;
};

TEST_P(ArchivingFailureTest, GivesFalseWithoutEventsOrEngineCall) {
    // Gives the engine a line to print, so a job that started after all would show up as a
    // progress event.
    engine.State().script = {FakeZipEngine::Print("adding: a")};
    EXPECT_FALSE(GetParam().run(*this));
    EXPECT_TRUE(events->Silent());
    EXPECT_FALSE(std::count(engine.State().calls.begin(), engine.State().calls.end(), "ZpArchive"));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ArchivingFailureTest,
    testing::Values(FailureCase{"NothingCollected",
                                [](ArchivingRulesTest &t) {
                                    auto &f = static_cast<ArchivingFailureTest &>(t);
                                    return f.zip->ZipSingleFile(f.Work("out.zip"));
                                }},
                    FailureCase{"MissingFolder",
                                [](ArchivingRulesTest &t) {
                                    auto &f = static_cast<ArchivingFailureTest &>(t);
                                    // This folder is never created, so the job must be refused on
                                    // the folder alone.
                                    QString folder = f.Work("no such folder");
                                    return f.zip->ZipDirectory(f.Work("out.zip"), folder);
                                }},
                    FailureCase{"ThousandTwentyFourFiles",
                                [](ArchivingRulesTest &t) {
                                    auto &f = static_cast<ArchivingFailureTest &>(t);
                                    // Under the default scan options this many names are refused
                                    // as a whole, not cut to a number that fits.
                                    for (int i = 0; i < 1024; ++i)
                                        f.zip->AddFileToZip(QStringLiteral("f%1").arg(i));
                                    return f.zip->ZipSingleFile(f.Work("out.zip"));
                                }},
                    FailureCase{"EngineMissing",
                                [](ArchivingRulesTest &t) {
                                    auto &f = static_cast<ArchivingFailureTest &>(t);
                                    // The control already exists by now, so the case passes only
                                    // if the engine file is looked for when the job is called. A
                                    // name is collected first, so that an empty list cannot be the
                                    // cause of the failure.
                                    std::filesystem::remove(f.engine.Folder() / "kivzip.dll");
                                    f.zip->AddFileToZip(QStringLiteral("a.txt"));
                                    return f.zip->ZipSingleFile(f.Work("out.zip"));
                                }}),
    [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(ArchivingRulesTest, ArchivingCallFromAProgressEventIsRefused) {
    std::vector<bool> nested;
    QObject::connect(zip.get(), &Kiv_Zip::ZipProgress,
                     [this, &nested](int, short, const QString &) {
                         QString folder = Work();
                         // Each event tries both methods, so two events give four refusals, which
                         // are checked once the outer job has returned.
                         nested.push_back(zip->ZipDirectory(Work("inner.zip"), folder));
                         nested.push_back(zip->ZipSingleFile(Work("inner.zip")));
                     });
    zip->AddFileToZip(QStringLiteral("a.txt"));
    zip->AddFileToZip(QStringLiteral("b.txt"));
    engine.State().script = {FakeZipEngine::Print("adding: a.txt"),
                             FakeZipEngine::Print("adding: b.txt")};
    ASSERT_TRUE(zip->ZipSingleFile(Work("out.zip")));
    EXPECT_EQ(nested, (std::vector<bool>{false, false, false, false}));
    // The outer job went on undisturbed.
    ASSERT_EQ(events->progress.size(), 2u);
    // Two of two files make 100. Had the inner ZipDirectory replaced the job's data, the
    // percentage would have dropped to 0.
    EXPECT_EQ(events->progress[1].percent, 100);
    // The refused inner calls must not raise a completion of their own, so there is one, from the
    // outer job.
    EXPECT_EQ(events->completions, (std::vector<int>{0}));
    EXPECT_EQ(std::count(engine.State().calls.begin(), engine.State().calls.end(), "ZpArchive"), 1);
}

}  // namespace
