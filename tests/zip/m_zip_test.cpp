// The zip bridge against the stand-in engine: what reaches the engine, how
// each callback answers, and the failures that stop a job before it starts.
#include "bridges/zip/m_zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <functional>
#include <memory>

#include "bridges/zip/c_zip.h"
#include "fake_engine_fixture.h"
#include "runtime/control_globals.h"
#include "runtime/kiv_error.h"

namespace {

using kivtest::FakeZipEngine;

// Field positions in the engine's record: (offset - 12) / 4.
constexpr int kEncrypt = 2, kSystem = 3, kVolume = 4, kNoDirEntries = 6, kVerbose = 9, kQuiet = 10,
              kCRLF_LF = 11, kLF_CRLF = 12, kJunkDir = 13, kGrow = 14, kDelete = 17, kUpdate = 18,
              kFreshen = 19, kComment = 22, kRecurse = 26;

class ZipBridgeTest : public testing::Test {
  protected:
    void SetUp() override { m_sFolder = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(m_sFolder); }

    // Records every Progress and Cancel event of the job object.
    void Listen() {
        QObject::connect(&zip, &cZip::Progress, [this](int32_t count, const QString &text) {
            progress.push_back(text);
            counts.push_back(count);
        });
        QObject::connect(&zip, &cZip::Cancel, [this](const QString &name, bool &cancel) {
            cancelNames.push_back(name);
            cancel = cancelOn == name;
        });
    }

    FakeZipEngine engine;
    cZip zip;
    std::vector<QString> progress;
    std::vector<int32_t> counts;
    std::vector<QString> cancelNames;
    QString cancelOn;
    QString m_sFolder;
};

TEST_F(ZipBridgeTest, HandsTheEngineTheRecordTableAndArchivePathInOrder) {
    zip.setZipFile(QStringLiteral("out/ärchive.zip"));
    zip.setEncrypt(true);
    zip.setIncludeSystemAndHiddenFiles(true);
    zip.setStoreVolumeLabel(true);
    zip.setStoreDirectories(true);
    zip.setMessageLevel(1);
    zip.setConvertCRLFToLF(true);
    zip.setAllowAppend(true);
    zip.setUpdateOnlyIfNewer(true);
    zip.setFreshenFiles(true);
    zip.setAddComment(true);
    zip.setRecurseSubDirs(true);
    zip.setCompressionLevel('9');
    zip.AddFileSpec(QStringLiteral("b.txt"));
    zip.AddFileSpec(QStringLiteral("docs/*.md"));
    zip.AddFileSpec(QStringLiteral("b.txt"));
    engine.State().status = 0;
    EXPECT_EQ(zip.Zip(), 0);

    const FakeZipState &s = engine.State();
    EXPECT_EQ(s.calls, (std::vector<std::string>{"ZpInit", "ZpSetOptions", "ZpArchive"}));
    EXPECT_TRUE(s.callbacksComplete);
    EXPECT_FALSE(s.text0.has_value());
    EXPECT_FALSE(s.rootFolder.has_value());  // never set: null
    EXPECT_FALSE(s.text2.has_value());
    std::array<int32_t, 28> expected{};
    expected[kEncrypt] = expected[kSystem] = expected[kVolume] = 1;
    expected[kNoDirEntries] = 0;  // StoreDirectories on
    expected[kQuiet] = 1;
    expected[kCRLF_LF] = 1;
    expected[kJunkDir] = 1;  // StoreFolderNames still off
    expected[kGrow] = expected[kUpdate] = expected[kFreshen] = expected[kComment] = 1;
    expected[kRecurse] = 2;
    EXPECT_EQ(s.flags, expected);
    EXPECT_EQ(s.level, '9');

    EXPECT_EQ(s.count, 3);
    ASSERT_TRUE(s.archivePath.has_value());
    EXPECT_EQ(*s.archivePath, "out/ärchive.zip");
    ASSERT_EQ(s.table.size(), 1024u);
    EXPECT_EQ(s.table[0], std::optional<std::string>("b.txt"));
    EXPECT_EQ(s.table[1], std::optional<std::string>("docs/*.md"));
    EXPECT_EQ(s.table[2], std::optional<std::string>("b.txt"));
    EXPECT_EQ(s.table[3], std::optional<std::string>(""));
    for (size_t i = 4; i < s.table.size(); ++i) ASSERT_FALSE(s.table[i].has_value()) << i;
    (void)kVerbose, (void)kLF_CRLF, (void)kDelete;
}

TEST_F(ZipBridgeTest, JobWithoutFilePatternsStillReachesTheEngine) {
    engine.State().status = 12;
    EXPECT_EQ(zip.Zip(), 12);
    EXPECT_EQ(engine.State().count, 0);
    EXPECT_EQ(engine.State().table[0], std::optional<std::string>(""));
    EXPECT_FALSE(engine.State().table[1].has_value());
}

TEST_F(ZipBridgeTest, AtMost1023FilePatternsReachTheEngine) {
    for (int i = 0; i < 1023; ++i) zip.AddFileSpec(QStringLiteral("f%1").arg(i));
    EXPECT_EQ(zip.Zip(), 0);
    EXPECT_EQ(engine.State().count, 1023);
    EXPECT_EQ(engine.State().table[1022], std::optional<std::string>("f1022"));
    EXPECT_EQ(engine.State().table[1023], std::optional<std::string>(""));

    engine.State().Reset();
    zip.AddFileSpec(QStringLiteral("one too many"));
    try {
        zip.Zip();
        ADD_FAILURE() << "1024 file patterns accepted";
    } catch (const kiv::KivError &e) {
        EXPECT_EQ(e.Number(), kiv::errors::kOutOfRange);
        EXPECT_EQ(e.Source(), QStringLiteral("Kiv_ZipControl.OrvZip"));
    }
    // Options were handed over, the archive was never started.
    EXPECT_EQ(engine.State().calls, (std::vector<std::string>{"ZpInit", "ZpSetOptions"}));
}

TEST_F(ZipBridgeTest, AnyNumberOfFilePatternsOnlyWhenAsked) {
    zip.setAnyNumberOfFileSpecs(true);
    // Within the basic table the record stays the basic one.
    for (int i = 0; i < 1023; ++i) zip.AddFileSpec(QStringLiteral("f%1").arg(i));
    EXPECT_EQ(zip.Zip(), 0);
    EXPECT_EQ(engine.State().flags[8], 0);
    EXPECT_EQ(engine.State().table.size(), 1024u);

    engine.State().Reset();
    for (int i = 1023; i < 5000; ++i) zip.AddFileSpec(QStringLiteral("f%1").arg(i));
    EXPECT_EQ(zip.Zip(), 0);
    const FakeZipState &s = engine.State();
    EXPECT_EQ(s.flags[8], KIVZIP_LONG_FILE_TABLE);
    EXPECT_EQ(s.count, 5000);
    ASSERT_EQ(s.table.size(), 5001u);
    EXPECT_EQ(s.table[4999], std::optional<std::string>("f4999"));
    EXPECT_EQ(s.table[5000], std::optional<std::string>(""));
    // The options the wrapper keeps are untouched: a later short job is basic.
    EXPECT_EQ(zip.Options().lReserved44, 0);
}

TEST_F(ZipBridgeTest, BasePathBecomesTheCurrentFolderAndStays) {
    kivtest::TempDir base;
    const QString folder = QString::fromStdString(base.path().string());
    zip.setBasePath(folder);
    zip.Zip();
    EXPECT_EQ(engine.State().rootFolder, std::optional<std::string>(base.path().string()));
    EXPECT_EQ(engine.State().currentFolder, std::filesystem::canonical(base.path()).string());
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(folder).canonicalPath());
}

TEST_F(ZipBridgeTest, BlankBasePathLeavesTheFolderAndReachesTheEngineAsIs) {
    const QString before = QDir::currentPath();
    zip.setBasePath(QStringLiteral("   "));
    zip.Zip();
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(engine.State().rootFolder, std::optional<std::string>("   "));
}

TEST_F(ZipBridgeTest, MissingBasePathFailsBeforeAnyEngineCall) {
    zip.setBasePath(QStringLiteral("/no/such/folder/here"));
    try {
        zip.Zip();
        ADD_FAILURE() << "missing base folder accepted";
    } catch (const kiv::KivError &e) {
        EXPECT_EQ(e.Source(), QStringLiteral("Kiv_ZipControl.OrvZip"));
        EXPECT_TRUE(e.Description().contains(QStringLiteral("/no/such/folder/here")));
    }
    EXPECT_TRUE(engine.State().calls.empty());
}

TEST_F(ZipBridgeTest, TextWithNulIsRefusedBeforeAnyEngineCall) {
    kivtest::TempDir base;
    const QString nul = QString(QChar(u'\0')) + QStringLiteral("tail");
    const QString before = QDir::currentPath();
    const std::function<void(cZip &)> cases[] = {
        [&](cZip &z) { z.setZipFile(QStringLiteral("a.zip") + nul); },
        [&](cZip &z) { z.setBasePath(QString::fromStdString(base.path().string()) + nul); },
        [&](cZip &z) { z.AddFileSpec(QStringLiteral("*.txt") + nul); },
    };
    for (const auto &spoil : cases) {
        cZip job;
        job.setZipFile(QStringLiteral("a.zip"));
        spoil(job);
        try {
            job.Zip();
            ADD_FAILURE() << "a text with NUL reached the engine";
        } catch (const kiv::KivError &e) {
            EXPECT_EQ(e.Number(), kiv::errors::kInvalidArgument);
            EXPECT_EQ(e.Source(), QStringLiteral("Kiv_ZipControl.OrvZip"));
        }
        EXPECT_TRUE(engine.State().calls.empty());
        EXPECT_EQ(QDir::currentPath(), before);
    }
}

// An engine without the version entry point still loads: its version is
// unknown, and its jobs run as before.
TEST_F(ZipBridgeTest, EngineWithoutVersionEntryPointHasAnUnknownVersion) {
    engine.Activate();
    EXPECT_FALSE(mZip::GetEngineVersion().known);
    zip.AddFileSpec(QStringLiteral("a.txt"));
    EXPECT_EQ(zip.Zip(), 0);
}

TEST_F(ZipBridgeTest, EngineThatIsMissingOrWritableByOthersIsNotLoaded) {
    kivtest::TempDir empty;
    kiv::g_sSystemFolder = QString::fromStdString(empty.path().string()) + u'/';
    try {
        zip.Zip();
        ADD_FAILURE() << "missing engine";
    } catch (const kiv::KivError &e) {
        EXPECT_EQ(e.Number(), kiv::errors::kFileNotFound);
        EXPECT_EQ(e.Source(), QStringLiteral("Kiv_ZipControl.OrvZip"));
    }

    // The same engine file, but in a folder every user can write to.
    ::chmod(engine.Folder().c_str(), 0777);
    engine.Activate();
    try {
        zip.Zip();
        ADD_FAILURE() << "engine in a world-writable folder loaded";
    } catch (const kiv::KivError &e) {
        EXPECT_EQ(e.Number(), kiv::errors::kLibraryLoadFailed);
    }
    ::chmod(engine.Folder().c_str(), 0700);
    ::chmod((engine.Folder() / "kivzip.dll").c_str(), 0777);
    EXPECT_THROW(zip.Zip(), kiv::KivError);
    EXPECT_TRUE(engine.State().calls.empty());
}

struct PrintCase {
    const char *name;
    std::string bytes;
    uint32_t length;
    bool raised;
    QString text;  // what reaches Progress
};

void PrintTo(const PrintCase &c, std::ostream *os) {
    *os << c.name;
}

class ZipPrintTest : public ZipBridgeTest, public testing::WithParamInterface<PrintCase> {};

TEST_P(ZipPrintTest, FiltersAndPassesPieces) {
    const PrintCase &c = GetParam();
    Listen();
    engine.State().script = {FakeZipEngine::PrintBytes(c.bytes, c.length)};
    zip.Zip();
    EXPECT_EQ(engine.State().script[0].result, 0);
    if (c.raised) {
        ASSERT_EQ(progress.size(), 1u);
        EXPECT_EQ(progress[0], c.text);
        EXPECT_EQ(counts[0], 1);
    } else {
        EXPECT_TRUE(progress.empty()) << progress[0].toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ZipPrintTest,
    testing::Values(
        PrintCase{"EntryLineKeepsCaseAndSlashes", "  adding: Docs/Read Me.TXT\n", 27, true,
                  QStringLiteral("  adding: Docs/Read Me.TXT\n")},
        PrintCase{"DeflatedRatioDropped", " (deflated 45%)\n", 16, false, {}},
        PrintCase{"StoredRatioDropped", " (STORED 0%)\n", 13, false, {}},
        PrintCase{"SecurityNoteDroppedInAnyCase", "12 Bytes SECURITY overhead\n", 27, false, {}},
        PrintCase{"TwoBytesPass", "ok", 2, true, QStringLiteral("ok")},
        PrintCase{"OneByteDropped", "\n", 1, false, {}},
        PrintCase{"LongestPieceTaken", std::string(1023, 'x'), 1023, true, QString(1023, u'x')},
        PrintCase{"TooLongDropped", std::string(1024, 'x'), 1024, false, {}},
        PrintCase{"ReadNoFurtherThanLength", "adding: a.txt and more", 13, true,
                  QStringLiteral("adding: a.txt")},
        PrintCase{"ReadNoFurtherThanNul", std::string("adding: b\0junk", 14), 14, true,
                  QStringLiteral("adding: b")},
        PrintCase{"Utf8Text", "adding: Grüße.txt", 19, true, QStringLiteral("adding: Grüße.txt")}),
    [](const testing::TestParamInfo<PrintCase> &info) { return std::string(info.param.name); });

TEST_F(ZipBridgeTest, ServiceRaisesCancelPerEntryAndStopsOnRequest) {
    Listen();
    cancelOn = QStringLiteral("second.bin");
    engine.State().script = {FakeZipEngine::Service("first.txt", 0),
                             FakeZipEngine::Service("second.bin", 0xFFFFFFFFu),
                             FakeZipEngine::Service(std::string(2000, 'n'), 5)};
    zip.Zip();
    const auto &steps = engine.State().script;
    EXPECT_EQ(steps[0].result, 0);
    EXPECT_EQ(steps[1].result, 1);
    EXPECT_EQ(steps[2].result, 0);
    ASSERT_EQ(cancelNames.size(), 3u);
    EXPECT_EQ(cancelNames[0], QStringLiteral("first.txt"));
    EXPECT_EQ(cancelNames[1], QStringLiteral("second.bin"));
    EXPECT_EQ(cancelNames[2], QString(1023, u'n'));  // names are read up to 1023 bytes
}

// Answers the job's comment and password requests from fixed texts.
struct Answers {
    QString comment;
    QString password;
    bool cancel = false;
    int commentRequests = 0;
    std::vector<bool> confirms;
    std::vector<int32_t> sizes;
};

void Answer(cZip &zip, Answers &a) {
    QObject::connect(&zip, &cZip::CommentRequest, [&a](QString &comment, bool &cancel) {
        ++a.commentRequests;
        EXPECT_TRUE(comment.isEmpty());
        EXPECT_FALSE(cancel);
        comment = a.comment;
        cancel = a.cancel;
    });
    QObject::connect(&zip, &cZip::PasswordRequest,
                     [&a](QString &password, int32_t size, bool confirm, bool &cancel) {
                         EXPECT_TRUE(password.isEmpty());
                         a.confirms.push_back(confirm);
                         a.sizes.push_back(size);
                         password = a.password;
                         cancel = a.cancel;
                     });
}

// The written part of a callback buffer: bytes up to the first NUL.
std::string Written(const FakeZipStep &step) {
    return std::string(step.buffer.c_str());
}

// Index of the first byte the callback did not touch (the guard pattern
// starts there and runs to the end).
size_t Untouched(const FakeZipStep &step) {
    size_t end = step.buffer.size();
    while (end > 0 && step.buffer[end - 1] == kFakeGuardByte) --end;
    return end;
}

TEST_F(ZipBridgeTest, CommentIsTrimmedAndCutTo255Bytes) {
    Answers a;
    Answer(zip, a);
    a.comment = QStringLiteral("  release notes  ");
    engine.State().script = {FakeZipEngine::Comment()};
    zip.Zip();
    EXPECT_EQ(engine.State().script[0].result, 0);
    EXPECT_EQ(Written(engine.State().script[0]), "release notes");

    // 300 characters of two bytes each: 127 whole characters fit in 255 bytes.
    a.comment = QString(300, u'é');
    engine.State().script = {FakeZipEngine::Comment()};
    zip.Zip();
    const FakeZipStep &cut = engine.State().script[0];
    EXPECT_EQ(cut.result, 0);
    EXPECT_EQ(Written(cut), QString(127, u'é').toStdString());
    EXPECT_LE(Untouched(cut), 255u);

    a.comment = QString(300, u'c');
    engine.State().script = {FakeZipEngine::Comment()};
    zip.Zip();
    EXPECT_EQ(Written(engine.State().script[0]), std::string(255, 'c'));
    EXPECT_EQ(Untouched(engine.State().script[0]), 256u);  // 255 bytes and the NUL
}

TEST_F(ZipBridgeTest, BlankCommentRefusesTheRestOfTheJobsQuestions) {
    Answers a;
    Answer(zip, a);
    a.comment = QStringLiteral("   ");
    a.password = QStringLiteral("secret");
    engine.State().script = {FakeZipEngine::Comment(), FakeZipEngine::Password(81),
                             FakeZipEngine::Comment(), FakeZipEngine::Print("adding: a\n")};
    Listen();
    zip.Zip();
    const auto &steps = engine.State().script;
    EXPECT_EQ(steps[0].result, 1);
    EXPECT_EQ(Untouched(steps[0]), 0u);  // buffer left alone
    EXPECT_EQ(steps[1].result, 1);
    EXPECT_EQ(steps[2].result, 1);
    EXPECT_EQ(a.commentRequests, 1);
    EXPECT_TRUE(a.confirms.empty());
    EXPECT_EQ(progress.size(), 1u);  // printing goes on

    // The next job asks again.
    a.comment = QStringLiteral("ok");
    engine.State().script = {FakeZipEngine::Comment()};
    zip.Zip();
    EXPECT_EQ(engine.State().script[0].result, 0);
    EXPECT_EQ(a.commentRequests, 2);
}

TEST_F(ZipBridgeTest, CancelledCommentCountsAsNone) {
    Answers a;
    Answer(zip, a);
    a.comment = QStringLiteral("text");
    a.cancel = true;
    engine.State().script = {FakeZipEngine::Comment(), FakeZipEngine::Password(81)};
    zip.Zip();
    EXPECT_EQ(engine.State().script[0].result, 1);
    EXPECT_EQ(engine.State().script[1].result, 1);
    EXPECT_TRUE(a.confirms.empty());
}

TEST_F(ZipBridgeTest, PasswordAskedTwiceWithConfirmFlag) {
    Answers a;
    Answer(zip, a);
    a.password = QStringLiteral("  open sesame ");
    engine.State().script = {FakeZipEngine::Password(81), FakeZipEngine::Password(81)};
    zip.Zip();
    const auto &steps = engine.State().script;
    EXPECT_EQ(a.confirms, (std::vector<bool>{false, true}));
    EXPECT_EQ(a.sizes, (std::vector<int32_t>{81, 81}));
    for (const FakeZipStep &step : steps) {
        EXPECT_EQ(step.result, 0);
        EXPECT_EQ(Written(step), "open sesame");
        EXPECT_EQ(Untouched(step), 81u);  // the whole buffer, NUL-filled
    }

    // A new job starts without a given password.
    a.confirms.clear();
    engine.State().script = {FakeZipEngine::Password(81)};
    zip.Zip();
    EXPECT_EQ(a.confirms, (std::vector<bool>{false}));
}

TEST_F(ZipBridgeTest, PasswordIsCutToTheBufferAndNever256BytesMore) {
    Answers a;
    Answer(zip, a);
    a.password = QString(300, u'p');
    engine.State().script = {FakeZipEngine::Password(81), FakeZipEngine::Password(1000)};
    zip.Zip();
    const auto &steps = engine.State().script;
    EXPECT_EQ(Written(steps[0]), std::string(80, 'p'));
    EXPECT_EQ(Untouched(steps[0]), 81u);
    EXPECT_EQ(Written(steps[1]), std::string(255, 'p'));
    EXPECT_EQ(Untouched(steps[1]), 256u);
}

TEST_F(ZipBridgeTest, BlankPasswordRefusesTheRestOfTheJob) {
    Answers a;
    Answer(zip, a);
    a.password = QStringLiteral("    ");
    a.comment = QStringLiteral("later");
    engine.State().script = {FakeZipEngine::Password(81), FakeZipEngine::Comment(),
                             FakeZipEngine::Password(81)};
    zip.Zip();
    for (const FakeZipStep &step : engine.State().script) EXPECT_EQ(step.result, 1);
    EXPECT_EQ(a.confirms.size(), 1u);
    EXPECT_EQ(a.commentRequests, 0);
}

TEST_F(ZipBridgeTest, FailingHandlerNeverReachesTheEngine) {
    QObject::connect(&zip, &cZip::Progress,
                     [](int32_t, const QString &) { throw std::runtime_error("host bug"); });
    QObject::connect(&zip, &cZip::PasswordRequest, [](QString &password, int32_t, bool, bool &) {
        password = QStringLiteral("pw");
        throw std::runtime_error("host bug");
    });
    engine.State().script = {FakeZipEngine::Print("adding: a\n"), FakeZipEngine::Password(81)};
    engine.State().status = 0;
    EXPECT_EQ(zip.Zip(), 0);
    EXPECT_EQ(engine.State().script[0].result, 0);
    // The handler's answer was set before it failed; the callback goes on with it.
    EXPECT_EQ(engine.State().script[1].result, 0);
    EXPECT_EQ(Written(engine.State().script[1]), "pw");
}

TEST_F(ZipBridgeTest, SecondJobWhileOneRunsIsRefused) {
    cZip other;
    bool refused = false;
    engine.State().status = 0;
    engine.State().duringArchive = [&] {
        try {
            other.Zip();
        } catch (const kiv::KivError &) {
            refused = true;
        }
    };
    EXPECT_EQ(zip.Zip(), 0);
    EXPECT_TRUE(refused);
    // Only the outer job reached the engine.
    EXPECT_EQ(engine.State().calls,
              (std::vector<std::string>{"ZpInit", "ZpSetOptions", "ZpArchive"}));

    // Once it ended, the engine is free again.
    engine.State().duringArchive = nullptr;
    EXPECT_EQ(other.Zip(), 0);
}

TEST_F(ZipBridgeTest, LastJobsObjectStaysAliveUntilTheNextJob) {
    auto shared = std::make_shared<cZip>();
    std::weak_ptr<cZip> watch = shared;
    shared->Zip();
    shared.reset();
    EXPECT_FALSE(watch.expired());
    auto next = std::make_shared<cZip>();
    next->Zip();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
