// Listing through the control: real archives made by independent tools and
// read by the built engine, and a scripted engine for exact values (minutes,
// percentages, failing statuses) that no real archive gives.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>

#include "control/kiv_zip.h"
#include "control_test_env.h"
#include "dialogs/dialog_factory.h"
#include "platform/ole_date.h"
#include "runtime/control_globals.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct ListedEntry {
    QString name;
    bool encrypted = false;
    int size = 0;
    double date = 0;
    double time = 0;
    int packed = 0;
    short percent = 0;
    QString folder;
    QString type;
    int number = 0;
    QImage icon;

    bool operator==(const ListedEntry &) const = default;
};

struct Completion {
    int status = -1;
    QString text;
    bool operator==(const Completion &) const = default;
};

// What one listing told the host, in order.
struct Listing {
    std::vector<ListedEntry> entries;
    std::vector<Completion> completions;
    // Entry events seen after a completion: order broken.
    bool entryAfterCompletion = false;
};

void PrintTo(const ListedEntry &e, std::ostream *os) {
    *os << e.number << ":" << e.folder.toStdString() << "|" << e.name.toStdString();
}

// Records a control's events; the handler also scribbles over FileTime, which
// the control must ignore.
class Recorder {
  public:
    explicit Recorder(Kiv_Zip &zip) {
        QObject::connect(
            &zip, &Kiv_Zip::ListingZipFile,
            [this](const QString &FileName, bool Encrypted, int FileSize, double FileDate,
                   double &FileTime, int FilePackedSize, short PackedPercent,
                   const QString &FileDirectory, const QString &FileType, int FileNumberInZip,
                   const QPixmap &FileIcon) {
                if (!current.completions.empty())
                    current.entryAfterCompletion = true;
                current.entries.push_back({FileName, Encrypted, FileSize, FileDate, FileTime,
                                           FilePackedSize, PackedPercent, FileDirectory, FileType,
                                           FileNumberInZip, FileIcon.toImage()});
                FileTime = -12345.0;
                if (onEntry)
                    onEntry(FileNumberInZip);
            });
        QObject::connect(&zip, &Kiv_Zip::ListingComplete,
                         [this](Kiv_Zip::kiv_UnzipErrorCodes StatusCode, const QString &Text) {
                             current.completions.push_back({static_cast<int>(StatusCode), Text});
                         });
    }

    Listing Take() { return std::exchange(current, Listing{}); }

    Listing current;
    std::function<void(int)> onEntry;
};

// A private world for one control: its engine, settings stores, temporary
// folder and control folder all inside a scratch folder.
class ListingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(env_.Root() / "run");
        fs::create_directories(controlDir());
        Setenv("XDG_RUNTIME_DIR", (env_.Root() / "run").string());
        Setenv("KIVLISTING_SCRIPT", scriptPath().string());
    }
    void TearDown() override {
        recorder_.reset();
        zip_.reset();
        for (const auto &[name, value] : savedEnv_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    void Setenv(const std::string &name, const std::string &value) {
        if (!savedEnv_.count(name)) {
            const char *old = std::getenv(name.c_str());
            savedEnv_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

    // Creates the control, then puts the engine in place; false when the
    // engine has not been built.
    bool StartWith(const fs::path &engine) {
        zip_ = std::make_unique<Kiv_Zip>();
        if (!env_.UseUnzipEngine(engine))
            return false;
        // The control's real folder (the build's lib folder) is shared by
        // every test process; keep this test's probes to itself.
        kiv::g_sControlFolder = QString::fromStdString(controlDir().string() + "/");
        recorder_ = std::make_unique<Recorder>(*zip_);
        return true;
    }
    bool StartScripted(const std::string &script) {
        kivtest::WriteFile(scriptPath(), script);
        kivtest::WriteFile(tmp_ / "scripted.zip", "not read by the scripted engine");
        return StartWith(KIVLISTING_SCRIPTED_ENGINE);
    }

    // What a host sees of the selection a listing leaves: the Percent values
    // of extracting that selection (ExtractAllFiles false), whose divisor is
    // the number of entries selected. The scripted engine prints one message
    // for each say line (Say).
    std::vector<short> ExtractSelection(const fs::path &archive) {
        std::vector<short> percents;
        const auto connection = QObject::connect(
            zip_.get(), &Kiv_Zip::UnzipProgress,
            [&](int, short percent, const QString &) { percents.push_back(percent); });
        fs::create_directories(tmp_ / "out");
        zip_->UnzipFile(QString::fromStdString(archive.string()),
                        QString::fromStdString((tmp_ / "out").string()), false);
        QObject::disconnect(connection);
        return percents;
    }
    void Say(int messages) {
        std::string script = kivtest::ReadFile(scriptPath());
        for (int i = 0; i < messages; ++i) script += "say extracting: entry\n";
        kivtest::WriteFile(scriptPath(), script);
    }

    Listing List(const fs::path &archive) {
        zip_->OpenZipFile(QString::fromStdString(archive.string()));
        return recorder_->Take();
    }

    // Probe files left in the control's folder or the temporary folder.
    std::vector<std::string> Leftovers() const {
        return kivtest::NamesIn({controlDir(), env_.Root() / "run" / "kivzip"});
    }

    std::string Unreachable() const { return kivtest::UnreachableBelow(tmp_).string(); }

    fs::path controlDir() const { return env_.Root() / "control"; }
    fs::path scriptPath() const { return tmp_ / "script.txt"; }

    kivtest::ControlTestEnvironment env_{false};
    const fs::path tmp_ = env_.WorkDir();
    std::map<std::string, std::optional<std::string>> savedEnv_;
    std::unique_ptr<Kiv_Zip> zip_;
    std::unique_ptr<Recorder> recorder_;
};

// The built engine; the build folder's engines when the test driver did not
// say where they are.
fs::path RealEngine() {
    const fs::path dir = kivtest::EngineDir();
    return (dir.empty() ? fs::path(KIVLISTING_ENGINE_DIR) : dir) / "kivunzip.dll";
}

double Minutes(int hour, int minute) {
    return (hour * 60 + minute) / 1440.0;
}

std::vector<int> Numbers(const Listing &listing) {
    std::vector<int> numbers;
    for (const auto &e : listing.entries) numbers.push_back(e.number);
    return numbers;
}

// --- scripted engine ---------------------------------------------------------

TEST_F(ListingTest, EntryValuesFromTheEngine) {
    ASSERT_TRUE(
        StartScripted("entry 200 110 55 12 31 1998 23 59 - docs/sub/report.txt\n"
                      "entry 0 0 0 1 1 2030 0 0 - docs/\n"  // a folder entry: no event
                      "entry 8 1 12 1 1 2030 0 0 E secret.bin\n"
                      "entry 8 3 38 2 29 2024 12 30 - docs/thirds.TXT\n"
                      "entry 100 150 150 6 15 1980 8 5 - grew.gz\n"
                      "entry 0 0 0 6 15 1980 8 5 - empty.txt\n"
                      "status 0\n"));
    const Listing listing = List(tmp_ / "scripted.zip");

    ASSERT_EQ(listing.entries.size(), 5u);
    EXPECT_EQ(Numbers(listing), (std::vector<int>{1, 2, 3, 4, 5}));
    const ListedEntry &report = listing.entries[0];
    EXPECT_EQ(report.name, QStringLiteral("report.txt"));
    EXPECT_EQ(report.folder, QStringLiteral("docs/sub"));
    EXPECT_EQ(report.size, 200);
    EXPECT_EQ(report.packed, 110);
    EXPECT_EQ(report.percent, 45);
    EXPECT_FALSE(report.encrypted);
    EXPECT_EQ(report.type, QStringLiteral("plain text document"));
    // The date at 00:00 and the time to the minute on day zero; the host's
    // write into FileTime went nowhere.
    EXPECT_EQ(report.date, kiv::OleDateFromParts(1998, 12, 31));
    EXPECT_EQ(report.time, Minutes(23, 59));

    EXPECT_TRUE(listing.entries[1].encrypted);
    EXPECT_EQ(listing.entries[1].folder, QString());
    EXPECT_EQ(listing.entries[1].date, kiv::OleDateFromParts(2030, 1, 1));  // not 1930
    EXPECT_EQ(listing.entries[1].time, 0.0);
    EXPECT_EQ(listing.entries[1].percent, 88);  // 87.5 goes to the even neighbour
    EXPECT_EQ(listing.entries[2].percent, 62);  // and 62.5 too
    EXPECT_EQ(listing.entries[2].date, kiv::OleDateFromParts(2024, 2, 29));
    EXPECT_EQ(listing.entries[2].time, Minutes(12, 30));
    EXPECT_EQ(listing.entries[3].percent, -50);  // data that grew
    EXPECT_EQ(listing.entries[4].percent, 0);    // an empty entry
    EXPECT_EQ(listing.entries[4].size, 0);

    EXPECT_EQ(listing.completions, (std::vector<Completion>{{0, QStringLiteral("UnZipErrNone")}}));
    EXPECT_FALSE(listing.entryAfterCompletion);
    EXPECT_TRUE(Leftovers().empty());
    // The five file entries are the selection.
    Say(5);
    EXPECT_EQ(ExtractSelection(tmp_ / "scripted.zip"), (std::vector<short>{20, 40, 60, 80, 100}));
}

TEST_F(ListingTest, EngineStatusIsPassedOnAfterTheEntries) {
    ASSERT_TRUE(
        StartScripted("entry 10 5 50 1 1 2020 1 1 - a.txt\n"
                      "entry 10 5 50 1 1 2020 1 1 - b.txt\n"
                      "status 51\n"));
    Listing listing = List(tmp_ / "scripted.zip");
    EXPECT_EQ(Numbers(listing), (std::vector<int>{1, 2}));
    EXPECT_EQ(listing.completions,
              (std::vector<Completion>{{51, QStringLiteral("UnZipErrUnexpectedEOF")}}));
    // A failing listing still selects what it listed.
    Say(2);
    EXPECT_EQ(ExtractSelection(tmp_ / "scripted.zip"), (std::vector<short>{50, 100}));

    kivtest::WriteFile(scriptPath(), "status 77\n");  // no member of the enumeration
    listing = List(tmp_ / "scripted.zip");
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{77, QString()}}));
    // Nothing selected: progress counts against no entries.
    Say(1);
    EXPECT_EQ(ExtractSelection(tmp_ / "scripted.zip"), (std::vector<short>{0}));
}

TEST_F(ListingTest, PercentThatCannotBeConvertedEndsTheListing) {
    // 1 byte packed into 1,000: -99,900 % does not fit in 16 bits.
    const std::string entries =
        "entry 10 5 50 1 1 2020 1 1 - a.txt\n"
        "entry 1 1000 32767 1 1 2020 1 1 - huge.bin\n"
        "entry 10 5 50 1 1 2020 1 1 - c.txt\n";
    ASSERT_TRUE(StartScripted(entries + "status 0\n"));
    Listing listing = List(tmp_ / "scripted.zip");
    EXPECT_EQ(Numbers(listing), (std::vector<int>{1}));
    // Cut short: never reported as success.
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{3, QStringLiteral("UnZipErrMajor")}}));
    // The selection is the archive's three entries, not the one event.
    Say(3);
    EXPECT_EQ(ExtractSelection(tmp_ / "scripted.zip"), (std::vector<short>{33, 67, 100}));

    // A failing directory read keeps its own status.
    kivtest::WriteFile(scriptPath(), entries + "status 2\n");
    listing = List(tmp_ / "scripted.zip");
    EXPECT_EQ(Numbers(listing), (std::vector<int>{1}));
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{2, QStringLiteral("UnZipErrMinor")}}));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(ListingTest, UnwritableProbeFoldersFallBackOrNeedNoProbes) {
    ASSERT_TRUE(
        StartScripted("entry 10 5 50 1 1 2020 1 1 - a.txt\n"
                      "entry 10 5 50 1 1 2020 1 1 - b.png\n"
                      "status 0\n"));
    kiv::g_sControlFolder = QString::fromStdString(Unreachable() + "/");
    Listing listing = List(tmp_ / "scripted.zip");
    EXPECT_EQ(Numbers(listing), (std::vector<int>{1, 2}));
    EXPECT_EQ(listing.entries[0].type, QStringLiteral("plain text document"));
    EXPECT_EQ(listing.entries[1].type, QStringLiteral("PNG image"));
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{0, QStringLiteral("UnZipErrNone")}}));
    EXPECT_TRUE(Leftovers().empty());

    // With no temporary folder either (no runtime folder, no fallback below
    // the temporary folder), the first type name cannot be looked up: no
    // entry event, and the listing still ends with its completion.
    Setenv("XDG_RUNTIME_DIR", Unreachable());
    Setenv("TMPDIR", Unreachable());
    const Listing withProbes = listing;
    listing = List(tmp_ / "scripted.zip");
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{3, QStringLiteral("UnZipErrMajor")}}));

    // Type names asked without probe files need neither folder, and every
    // event carries what it carried with them.
    zip_->SetListingProbeFiles(false);
    EXPECT_FALSE(zip_->ListingProbeFiles());
    listing = List(tmp_ / "scripted.zip");
    EXPECT_EQ(listing.entries, withProbes.entries);
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{0, QStringLiteral("UnZipErrNone")}}));
}

TEST_F(ListingTest, HostListingAnotherArchiveMidwayEndsTheFirst) {
    ASSERT_TRUE(
        StartScripted("entry 10 5 50 1 1 2020 1 1 - a.txt\n"
                      "entry 10 5 50 1 1 2020 1 1 - b.txt\n"
                      "entry 10 5 50 1 1 2020 1 1 - c.txt\n"
                      "status 0\n"));
    kivtest::WriteFile(tmp_ / "other.zip", "x");
    bool nested = false;
    recorder_->onEntry = [&](int number) {
        if (number == 1 && !nested) {
            nested = true;
            zip_->OpenZipFile(QString::fromStdString((tmp_ / "other.zip").string()));
        }
    };
    const Listing listing = List(tmp_ / "scripted.zip");
    // Entry 1 of the first archive, the whole nested listing, then the first
    // listing stops instead of reporting the other archive's entries as its own.
    EXPECT_EQ(Numbers(listing), (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{0, QStringLiteral("UnZipErrNone")},
                                                            {3, QStringLiteral("UnZipErrMajor")}}));
}

TEST_F(ListingTest, MissingArchiveShowsNotFoundAndRaisesNothing) {
    ASSERT_TRUE(StartScripted("entry 10 5 50 1 1 2020 1 1 - a.txt\n"));
    ASSERT_EQ(List(tmp_ / "scripted.zip").entries.size(), 1u);
    const QString missing = QString::fromStdString((tmp_ / "no such.zip").string());
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        closer.stop();
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    zip_->OpenZipFile(missing);
    closer.stop();
    EXPECT_EQ(text,
              QStringLiteral("Zip File: \r\n") + missing + QStringLiteral("\r\n\r\nNot Found"));
    EXPECT_EQ(title, QStringLiteral("kivzip"));
    EXPECT_EQ(icon, QMessageBox::Warning);
    EXPECT_EQ(buttons, 1);
    const Listing listing = recorder_->Take();
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_TRUE(listing.completions.empty());
    // The earlier listing's selection stands.
    Say(1);
    EXPECT_EQ(ExtractSelection(tmp_ / "scripted.zip"), (std::vector<short>{100}));
}

// A host without a desktop answers the control's messages itself: the Not
// Found notice goes to its factory, not into a box nobody could close.
TEST_F(ListingTest, MissingArchiveNoticeGoesToTheHostsFactory) {
    struct Notices : kiv::DefaultDialogFactory {
        QStringList *seen;
        explicit Notices(QStringList *s) : seen(s) {}
        void ShowNotFound(QWidget *, const QString &text) override { seen->append(text); }
    };
    ASSERT_TRUE(StartScripted("entry 10 5 50 1 1 2020 1 1 - a.txt\n"));
    QStringList seen;
    auto previous = kiv::DialogFactory::Install(std::make_unique<Notices>(&seen));
    const QString missing = QString::fromStdString((tmp_ / "gone.zip").string());
    zip_->OpenZipFile(missing);
    kiv::DialogFactory::Install(std::move(previous));
    EXPECT_EQ(seen, QStringList{QStringLiteral("Zip File: \r\n") + missing +
                                QStringLiteral("\r\n\r\nNot Found")});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    const Listing listing = recorder_->Take();
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_TRUE(listing.completions.empty());
}

// Non-interactive: no notice at all; the listing ends with the archive's
// status and its text.
TEST_F(ListingTest, NonInteractiveMissingArchiveEndsTheListingWithItsStatus) {
    struct Notices : kiv::DefaultDialogFactory {
        QStringList *seen;
        explicit Notices(QStringList *s) : seen(s) {}
        void ShowNotFound(QWidget *, const QString &text) override { seen->append(text); }
    };
    ASSERT_TRUE(StartScripted("entry 10 5 50 1 1 2020 1 1 - a.txt\n"));
    QStringList seen;
    auto previous = kiv::DialogFactory::Install(std::make_unique<Notices>(&seen));
    EXPECT_TRUE(zip_->Interactive());
    zip_->setProperty("Interactive", false);
    zip_->OpenZipFile(QString::fromStdString((tmp_ / "gone.zip").string()));
    kiv::DialogFactory::Install(std::move(previous));
    EXPECT_TRUE(seen.isEmpty());
    const Listing listing = recorder_->Take();
    EXPECT_TRUE(listing.entries.empty());
    EXPECT_EQ(listing.completions,
              (std::vector<Completion>{{8, QStringLiteral("UnZipErrFileNotFound")}}));
}

TEST_F(ListingTest, HostMayDestroyTheControlMidway) {
    // Inside an entry event: the listing stops quietly.
    ASSERT_TRUE(
        StartScripted("entry 10 5 50 1 1 2020 1 1 - a.txt\n"
                      "entry 10 5 50 1 1 2020 1 1 - b.txt\n"));
    recorder_->onEntry = [&](int) { zip_.reset(); };
    zip_->OpenZipFile(QString::fromStdString((tmp_ / "scripted.zip").string()));
    EXPECT_EQ(Numbers(recorder_->current), (std::vector<int>{1}));
    EXPECT_TRUE(recorder_->current.completions.empty());
    EXPECT_TRUE(Leftovers().empty());

    // While the Not Found box is open: the box goes with the control.
    recorder_.reset();
    zip_ = std::make_unique<Kiv_Zip>();
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            closer.stop();
            zip_.reset();
        }
    });
    closer.start();
    zip_->OpenZipFile(QString::fromStdString((tmp_ / "missing.zip").string()));
    EXPECT_EQ(zip_, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// --- real archives -----------------------------------------------------------

// Builds the archive with Python's zipfile and returns what zipfile says it
// holds: one object per entry with name, sizes, date and whether it is a folder.
QJsonArray MakeArchive(const fs::path &archive) {
    const std::string script = R"(
import json, sys, zipfile
entries = [
    ("readme.txt", b"hello listing\n" * 40, (2021, 3, 4, 5, 6, 8), zipfile.ZIP_DEFLATED),
    ("docs/", b"", (2020, 1, 2, 3, 4, 0), zipfile.ZIP_STORED),
    ("docs/guide.pdf", b"%PDF-1.4 not really" * 10, (1999, 12, 31, 23, 59, 58), zipfile.ZIP_DEFLATED),
    ("docs/deep/er/main.c", b"int main(void) { return 0; }\n", (2030, 6, 7, 8, 9, 10), zipfile.ZIP_STORED),
    ("Makefile", b"all:\n\ttrue\n", (1980, 1, 1, 0, 0, 0), zipfile.ZIP_DEFLATED),
    ("bin/setup.EXE", bytes(range(256)) * 4, (2010, 10, 10, 10, 10, 10), zipfile.ZIP_DEFLATED),
    ("empty.txt", b"", (2001, 2, 3, 4, 5, 6), zipfile.ZIP_DEFLATED),
    ("data.qqzz", b"?" * 100, (2015, 5, 5, 5, 5, 5), zipfile.ZIP_STORED),
]
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, data, when, method in entries:
        info = zipfile.ZipInfo(name, when)
        info.compress_type = method
        z.writestr(info, data)
with zipfile.ZipFile(sys.argv[1]) as z:
    # Python's round() takes a half to the even neighbour, as the listing does.
    print(json.dumps([{"name": i.filename, "size": i.file_size, "packed": i.compress_size,
                       "percent": round(100 - i.compress_size / i.file_size * 100)
                                  if i.file_size else 0,
                       "date": list(i.date_time), "dir": i.is_dir()} for i in z.infolist()]))
)";
    const kivtest::CommandResult made = kivtest::RunPython(script, {archive.string()});
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return QJsonDocument::fromJson(QByteArray::fromStdString(made.output)).array();
}

TEST_F(ListingTest, ArchiveFromZipfileListsEveryFileEntry) {
    if (!StartWith(RealEngine()))
        GTEST_SKIP() << "unzip engine not built: " << RealEngine();
    const fs::path archive = tmp_ / "made by zipfile.zip";
    const QJsonArray expected = MakeArchive(archive);
    ASSERT_EQ(expected.size(), 8);

    const Listing listing = List(archive);
    std::vector<ListedEntry> want;
    std::vector<QDateTime> modified;
    for (const QJsonValue &value : expected) {
        const QJsonObject info = value.toObject();
        if (info[QStringLiteral("dir")].toBool())
            continue;
        const QString path = info[QStringLiteral("name")].toString();
        const qsizetype slash = path.lastIndexOf(u'/');
        const QJsonArray d = info[QStringLiteral("date")].toArray();
        ListedEntry e;
        e.name = path.mid(slash + 1);
        e.folder = slash < 0 ? QString() : path.left(slash);
        e.size = info[QStringLiteral("size")].toInt();
        e.packed = info[QStringLiteral("packed")].toInt();
        e.percent = static_cast<short>(info[QStringLiteral("percent")].toInt());
        e.date = kiv::OleDateFromParts(d[0].toInt(), d[1].toInt(), d[2].toInt());
        e.time = Minutes(d[3].toInt(), d[4].toInt());
        e.number = static_cast<int>(want.size()) + 1;
        want.push_back(e);
        modified.emplace_back(QDate(d[0].toInt(), d[1].toInt(), d[2].toInt()),
                              QTime(d[3].toInt(), d[4].toInt(), d[5].toInt()));
    }
    ASSERT_EQ(listing.entries.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const ListedEntry &got = listing.entries[i];
        SCOPED_TRACE(got.name.toStdString());
        EXPECT_EQ(got.name, want[i].name);
        EXPECT_EQ(got.folder, want[i].folder);
        EXPECT_EQ(got.size, want[i].size);
        EXPECT_EQ(got.packed, want[i].packed);
        EXPECT_EQ(got.percent, want[i].percent);
        EXPECT_EQ(got.date, want[i].date);
        EXPECT_EQ(got.time, want[i].time);
        EXPECT_EQ(got.number, want[i].number);
        EXPECT_FALSE(got.encrypted);
        EXPECT_EQ(got.icon.size(), QSize(16, 16));
        // Beside the events: the whole sizes, and the time to the second
        // (zipfile reads back the DOS time's two-second steps).
        EXPECT_EQ(zip_->FileSize64(got.number), want[i].size);
        EXPECT_EQ(zip_->FilePackedSize64(got.number), want[i].packed);
        EXPECT_EQ(zip_->FileModified(got.number), modified[i]);
    }
    EXPECT_FALSE(zip_->FileModified(0).isValid());
    EXPECT_FALSE(zip_->FileModified(int(want.size()) + 1).isValid());
    auto byName = [&](const char *name) -> const ListedEntry & {
        for (const auto &e : listing.entries)
            if (e.name == QLatin1String(name))
                return e;
        ADD_FAILURE() << name << " not listed";
        return listing.entries.front();
    };
    EXPECT_EQ(byName("readme.txt").type, QStringLiteral("plain text document"));
    EXPECT_EQ(byName("guide.pdf").type, QStringLiteral("PDF document"));
    EXPECT_EQ(byName("main.c").type, QStringLiteral("C source code"));
    EXPECT_EQ(byName("setup.EXE").type, QStringLiteral("DOS/Windows executable"));
    EXPECT_EQ(byName("Makefile").type, QString());
    // No extension and ".exe" get the default icon; typed entries their own.
    EXPECT_EQ(byName("Makefile").icon, byName("setup.EXE").icon);
    EXPECT_NE(byName("readme.txt").icon, byName("Makefile").icon);
    EXPECT_NE(byName("readme.txt").icon, byName("guide.pdf").icon);

    EXPECT_EQ(listing.completions, (std::vector<Completion>{{0, QStringLiteral("UnZipErrNone")}}));
    EXPECT_FALSE(listing.entryAfterCompletion);
    EXPECT_TRUE(Leftovers().empty());

    // The same archive again: the same events.
    const Listing again = List(archive);
    EXPECT_EQ(again.entries, listing.entries);
    EXPECT_EQ(again.completions, listing.completions);
    // Every file entry is selected: one message each, counted against seven.
    ASSERT_EQ(want.size(), 7u);
    EXPECT_EQ(ExtractSelection(archive), (std::vector<short>{14, 29, 43, 57, 71, 86, 100}));
}

// An entry above 4 GiB, as zipfile reads it: ListingZipFile stops at 2 GiB,
// FileSize64 gives the whole size. The archive says so in its central
// directory's Zip64 field only (its data is a few bytes): a listing reads
// nothing else, and the test needs no 4 GiB of disk.
TEST_F(ListingTest, SizesAbove4GiBComeWhole) {
    if (!StartWith(RealEngine()))
        GTEST_SKIP() << "unzip engine not built: " << RealEngine();
    const fs::path archive = tmp_ / "big.zip";
    const kivtest::CommandResult made = kivtest::RunPython(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("small.txt", (2024, 2, 29, 23, 59, 59)), b"small\n")
    z.writestr(zipfile.ZipInfo("big.bin", (2023, 7, 1, 12, 30, 44)), b"\0" * 1000)
    # The central directory is written on close, from these values.
    z.getinfo("big.bin").file_size = 5 * 2**30 + 3
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps([[i.file_size, i.compress_size] for i in z.infolist()]))
)",
                                                           {archive.string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const QJsonArray sizes =
        QJsonDocument::fromJson(QByteArray::fromStdString(made.output)).array();
    ASSERT_EQ(sizes.size(), 2);
    ASSERT_EQ(sizes[1].toArray()[0].toInteger(), 5 * (qint64(1) << 30) + 3);

    const Listing listing = List(archive);
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{0, QStringLiteral("UnZipErrNone")}}));
    EXPECT_EQ(listing.entries[1].name, QStringLiteral("big.bin"));
    EXPECT_EQ(listing.entries[1].size, std::numeric_limits<int>::max());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(zip_->FileSize64(i + 1), sizes[i].toArray()[0].toInteger());
        EXPECT_EQ(zip_->FilePackedSize64(i + 1), sizes[i].toArray()[1].toInteger());
    }
    EXPECT_EQ(zip_->FileModified(1), QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58)));
    EXPECT_EQ(zip_->FileModified(2), QDateTime(QDate(2023, 7, 1), QTime(12, 30, 44)));
}

TEST_F(ListingTest, EncryptedEntriesFromZipAreFlagged) {
    if (!kivtest::HaveTool("zip"))
        GTEST_SKIP() << "zip not installed";
    if (!StartWith(RealEngine()))
        GTEST_SKIP() << "unzip engine not built: " << RealEngine();
    kivtest::WriteFile(tmp_ / "locked.txt", "secret text\n");
    kivtest::WriteFile(tmp_ / "plain.txt", "open text\n");
    const std::string archive = (tmp_ / "mixed.zip").string();
    ASSERT_EQ(kivtest::Run({"zip", "-q", "-P", "pw", archive, "locked.txt"}, {}, tmp_).exitCode, 0);
    ASSERT_EQ(kivtest::Run({"zip", "-q", archive, "plain.txt"}, {}, tmp_).exitCode, 0);
    const Listing listing = List(archive);
    ASSERT_EQ(listing.entries.size(), 2u);
    EXPECT_EQ(listing.entries[0].name, QStringLiteral("locked.txt"));
    EXPECT_TRUE(listing.entries[0].encrypted);
    EXPECT_EQ(listing.entries[1].name, QStringLiteral("plain.txt"));
    EXPECT_FALSE(listing.entries[1].encrypted);
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{0, QStringLiteral("UnZipErrNone")}}));
}

// An extension too long for a probe file is a name like any other: the entry
// is listed without a type name, and so is everything after it.
TEST_F(ListingTest, OverlongExtensionIsListedWithoutATypeName) {
    if (!StartWith(RealEngine()))
        GTEST_SKIP() << "unzip engine not built: " << RealEngine();
    const std::string longName = "notes." + std::string(250, 'x');
    const fs::path archive = tmp_ / "long.zip";
    const kivtest::CommandResult made = kivtest::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ('a.txt', sys.argv[2], 'c.txt'):
        z.writestr(name, 'text')
)",
                                                           {archive.string(), longName});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const Listing listing = List(archive);
    ASSERT_EQ(Numbers(listing), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(listing.entries[1].name, QString::fromStdString(longName));
    EXPECT_EQ(listing.entries[1].type, QString());
    EXPECT_EQ(listing.entries[2].type, QStringLiteral("plain text document"));
    EXPECT_EQ(listing.completions, (std::vector<Completion>{{0, QStringLiteral("UnZipErrNone")}}));
    EXPECT_TRUE(Leftovers().empty());
}

}  // namespace
