// The control's core: creation and termination, its face, status texts, the
// shared file test, the meta-object interface, and destruction while busy.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridges/unzip/c_unzip.h"
#include "control/kiv_zip.h"
#include "control_test_env.h"
#include "kiv_zip_p.h"
#include "platform/c_registry.h"
#include "platform/registry_types.h"
#include "runtime/control_globals.h"
#include "runtime/file_ops.h"
#include "runtime/system_folders.h"

namespace {
namespace fs = std::filesystem;

// Runs each test in its own control environment. The tests create their controls in the test body,
// so a control is gone before env_ is, and its termination still finds the stores and folders it
// was created with. ControlWithEngine builds on this fixture for the tests that need the real
// unzip engine.
class ControlCore : public testing::Test {
  protected:
    kivtest::ControlTestEnvironment env_;
};

TEST_F(ControlCore, CreationNotesTheControlFolderAndSystemFolder) {
    // A wrong value beforehand shows that creating a control sets the folder, rather than finding
    // it right from an earlier test.
    kiv::g_sControlFolder = QStringLiteral("stale");
    Kiv_Zip zip;
    const QString folder = kiv::g_sControlFolder;
    EXPECT_TRUE(folder.endsWith(u'/'));
    EXPECT_FALSE(folder.endsWith(QStringLiteral("//")));
    EXPECT_EQ(folder, QFileInfo(kiv::ControlModuleFile()).absolutePath() + u'/');
    // Compared as canonical paths, since one folder can be spelled in several ways, through a link
    // for instance.
    EXPECT_EQ(QFileInfo(kiv::g_sSystemFolder).canonicalFilePath(),
              QFileInfo(QString::fromStdString(env_.SystemDir().string())).canonicalFilePath());
}

// Termination saves the options and releases the wrappers with the rest of
// the control's state, whether or not a store can be written; anything left
// reachable after it is a leak for the sanitizer build's leak checker.
TEST_F(ControlCore, TerminationSavesPerUserAndClosesWithAnUnwritableMachineStore) {
    // The writable round has to come first: the other one points KIVZIP_MACHINE_STORE below /proc,
    // where not even root can create a folder, and nothing in the loop sets it back.
    for (const bool machineWritable : {true, false}) {
        SCOPED_TRACE(machineWritable ? "writable per-machine store" : "unwritable one");
        // Without this the second round would find the per-user key saved by the first and pass
        // without a save of its own.
        fs::remove(env_.UserStore());
        if (!machineWritable)
            ::setenv("KIVZIP_MACHINE_STORE", "/proc/kivzip-no-such-folder/machine.db", 1);
        { Kiv_Zip zip; }
        for (const int32_t root : {kiv::reg::kCurrentUser, kiv::reg::kLocalMachine}) {
            cRegistry registry;
            registry.setClassKey(root);
            registry.setSectionKey(QStringLiteral("SOFTWARE\\Quenby\\OrvUnZip"));
            const bool saved = registry.KeyExists();
            // The per-user key is expected in both rounds, the per-machine key just in the first:
            // a failed write to one store must not keep the other from being written.
            EXPECT_EQ(saved, root == kiv::reg::kCurrentUser || machineWritable) << root;
        }
    }
}

TEST_F(ControlCore, KeepsItsFixedSizeWhateverTheContainerAsks) {
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *zip = new Kiv_Zip;
    layout->addWidget(zip);
    form.resize(400, 300);
    // The layout places its widgets once the form is shown and events have run. The form is far
    // larger than the control, so a control that gave way would be stretched here.
    form.show();
    QApplication::processEvents();
    EXPECT_EQ(zip->size(), QSize(35, 35));
    // Direct requests, smaller and larger than the fixed size, must be ignored like the layout's.
    zip->resize(200, 10);
    zip->setGeometry(0, 0, 525, 525);
    QApplication::processEvents();
    EXPECT_EQ(zip->size(), QSize(35, 35));
}

TEST_F(ControlCore, FaceShowsTheEmblem) {
    Kiv_Zip zip;
    const QImage face = zip.grab().toImage();
    ASSERT_EQ(face.size(), QSize(35, 35));
    // Counts the pixels that differ from the top left corner, taken as background. Of the 1225
    // pixels a full row is 35, so even five rows (175) stay below the 200 asked for.
    int drawn = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (face.pixelColor(x, y) != face.pixelColor(0, 0))
                ++drawn;
    EXPECT_GT(drawn, 200);  // more than a stray line: a picture
}

// --- Status texts ------------------------------------------------------------

struct StatusCase {
    const char *name;
    // Chooses the enumeration: true asks ZipStatusText, false UnzipStatusText.
    bool zip;
    int code;
    // Empty for a code that is no member of the chosen enumeration.
    const char *text;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const StatusCase &c, std::ostream *out) {
    *out << c.name;
}

class StatusTextTest : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusTextTest, IsTheMemberName) {
    const StatusCase &c = GetParam();
    const QString text = c.zip ? Kiv_Zip::ZipStatusText(c.code) : Kiv_Zip::UnzipStatusText(c.code);
    EXPECT_EQ(text, QString::fromLatin1(c.text));
}

// Besides members, the cases take codes that must give an empty text: a gap (11), a negative one,
// and values belonging to the other enumeration. 18 is a member for zip and not for unzip, 82 the
// reverse, so a mix-up of the two tables shows.
INSTANTIATE_TEST_SUITE_P(
    Codes, StatusTextTest,
    testing::Values(StatusCase{"UnzipNone", false, 0, "UnZipErrNone"},
                    StatusCase{"UnzipWarning", false, 1, "UnZipErrWarning"},
                    StatusCase{"UnzipDiskFull", false, 50, "UnZipErrDiskIsFull"},
                    StatusCase{"UnzipBadPassword", false, 82, "UnZipErrBadPassword"},
                    StatusCase{"UnzipGap", false, 11, ""},
                    StatusCase{"UnzipNegative", false, -1, ""},
                    StatusCase{"UnzipZipValue", false, 18, ""},
                    StatusCase{"ZipNone", true, 0, "zipErrNone"},
                    StatusCase{"ZipReadFail", true, 18, "zipErrFileReadFail"},
                    StatusCase{"ZipOne", true, 1, ""}, StatusCase{"ZipSeventeen", true, 17, ""},
                    StatusCase{"ZipUnzipValue", true, 82, ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StatusTexts, EnumerationsHoldExactlyTheirMembers) {
    const QMetaEnum unzip = QMetaEnum::fromType<Kiv_Zip::kiv_UnzipErrorCodes>();
    const QMetaEnum zip = QMetaEnum::fromType<Kiv_Zip::kiv_ZipErrorCodes>();
    // The counts are exact, so a member added to or removed from either enumeration has to be
    // changed here too.
    EXPECT_EQ(unzip.keyCount(), 16);
    EXPECT_EQ(zip.keyCount(), 17);
    for (int i = 0; i < unzip.keyCount(); ++i)
        EXPECT_TRUE(QByteArray(unzip.key(i)).startsWith("UnZipErr")) << unzip.key(i);
    for (int i = 0; i < zip.keyCount(); ++i)
        EXPECT_TRUE(QByteArray(zip.key(i)).startsWith("zipErr")) << zip.key(i);
}

// --- FileExists ------------------------------------------------------------

TEST_F(ControlCore, FileExistsOnlyForOrdinaryVisibleFiles) {
    const fs::path work = env_.WorkDir();
    kivtest::WriteFile(work / "plain.txt", "x");
    kivtest::WriteFile(work / ".hidden", "x");
    fs::create_directories(work / "folder");
    fs::create_symlink(work / "plain.txt", work / "link.txt");
    ::mkfifo((work / "pipe").c_str(), 0600);
    // A link counts as the file it points to; a hidden file, a folder with or without its slash,
    // and a pipe do not count, although all of them exist on disk.
    struct Case {
        const char *name;
        bool exists;
    } cases[] = {{"plain.txt", true}, {"link.txt", true},     {".hidden", false}, {"folder", false},
                 {"folder/", false},  {"missing.txt", false}, {"pipe", false}};
    for (const Case &c : cases)
        EXPECT_EQ(kiv::FileExists(QString::fromStdString((work / c.name).string())), c.exists)
            << c.name;
    EXPECT_FALSE(kiv::FileExists(QString()));
    // A NUL must not make the system see a shorter name: plain.txt\0junk is
    // not plain.txt, and removing it removes nothing.
    const QString cut = QString::fromStdString((work / "plain.txt").string()) + QChar(u'\0') +
                        QStringLiteral("junk");
    EXPECT_FALSE(kiv::FileExists(cut));
    kiv::RemoveFile(cut);
    EXPECT_TRUE(fs::exists(work / "plain.txt"));
    kiv::RemoveFile(QString::fromStdString((work / "plain.txt").string()));
    kiv::RemoveFile(QString::fromStdString((work / "plain.txt").string()));  // silent
    EXPECT_FALSE(fs::exists(work / "plain.txt"));
}

// --- The meta-object interface ---------------------------------------------

TEST_F(ControlCore, ContainerCreatesItFromTheMetaObject) {
    // Finds the constructor by its argument types at run time and returns null unless it is marked
    // invokable, which is how a container that knows just the meta-object would create the
    // control. Without a parent the object belongs to the test, which deletes it below.
    QObject *object = Kiv_Zip::staticMetaObject.newInstance(Q_ARG(QWidget *, nullptr));
    ASSERT_NE(object, nullptr);
    auto *zip = qobject_cast<Kiv_Zip *>(object);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip->size(), QSize(35, 35));
    // Fully created: a method that works on the unzip wrapper runs.
    EXPECT_TRUE(QMetaObject::invokeMethod(zip, "ClearFilesToUnzip"));
    delete zip;
}

TEST_F(ControlCore, HostCallsMethodsByName) {
    Kiv_Zip zip;
    const QMetaObject *meta = zip.metaObject();
    // Every method of the interface, with its defaults as separate overloads.
    for (const char *signature :
         {"OpenZipFile(QString)", "UnzipFile(QString,QString)",
          "UnzipFile(QString,QString,bool,QString,bool,bool,bool)", "ClearFilesToUnzip()",
          "ClearFilesToZip()", "AddFileToUnzip()", "AddFileToUnzip(QString,int)",
          "AddFileToZip(QString)", "AddZipFileWildCards(QString)", "ZipSingleFile(QString)",
          "ZipSingleFile(QString,QString,QString,bool,short,bool)",
          "ZipDirectory(QString,QString&)",
          "ZipDirectory(QString,QString&,bool,QString,QString,short,bool)"})
        EXPECT_GE(meta->indexOfMethod(signature), 0) << signature;

    EXPECT_TRUE(QMetaObject::invokeMethod(&zip, "ClearFilesToUnzip"));
    bool result = true;
    // The value of invokeMethod says whether a matching method was found and called, not what it
    // returned, so empty names are enough. Two arguments select the short overload.
    EXPECT_TRUE(QMetaObject::invokeMethod(&zip, "UnzipFile", Q_RETURN_ARG(bool, result),
                                          Q_ARG(QString, QString()), Q_ARG(QString, QString())));
}

TEST(ControlInterface, EventsAreNumberedInDeclarationOrder) {
    const QMetaObject &meta = Kiv_Zip::staticMetaObject;
    // Written as the meta-object normalizes signatures: a const QString & becomes QString, while
    // the non-const double& keeps its reference. Any other spelling is not found.
    const char *events[] = {
        "ListingZipFile(QString,bool,int,double,double&,int,short,QString,QString,int,QPixmap)",
        "UnzipProgress(int,short,QString)",
        "ZipProgress(int,short,QString)",
        "UnZipComplete(Kiv_Zip::kiv_UnzipErrorCodes,QString)",
        "ZipComplete(Kiv_Zip::kiv_ZipErrorCodes,QString)",
        "ListingComplete(Kiv_Zip::kiv_UnzipErrorCodes,QString)"};
    int previous = -1;
    for (const char *event : events) {
        const int index = meta.indexOfSignal(event);
        ASSERT_GE(index, 0) << event;
        // Just the relative order is checked. Indexes follow the declarations in the class, so
        // moving an event there changes its number and fails here.
        EXPECT_GT(index, previous) << event;
        previous = index;
    }
}

// --- Destruction while a method runs ---------------------------------------
// These three test the call guard itself, so they hold it and read the
// private state it keeps alive: no public behaviour shows that state
// outliving the control. ControlWithEngine below shows the same through the
// control's own methods.

TEST_F(ControlCore, DeletedFromInsideAnEventTheRunningMethodFinishesSafely) {
    auto *zip = new Kiv_Zip;
    QPointer<Kiv_Zip> watch(zip);
    // A weak pointer watches the unzip wrapper without keeping it alive, so its expiry shows when
    // the last owner let go.
    std::weak_ptr<cUnzip> wrapper = Kiv_ZipPrivate::Of(zip)->m_cUnzip;
    QObject::connect(zip, &Kiv_Zip::UnzipProgress, [zip] { delete zip; });
    {
        // What a method of the control does around an event.
        Kiv_ZipCallGuard guard(Kiv_ZipPrivate::Of(zip));
        // The handler deletes the control before emit returns. From here on the test uses the
        // guard, the watch and the weak pointer, not zip.
        emit zip->UnzipProgress(1, 50, QStringLiteral("inflating: a.txt"));
        EXPECT_TRUE(guard.Destroyed());
        EXPECT_TRUE(watch.isNull());
        // The state the method still uses stays valid until it returns.
        EXPECT_FALSE(wrapper.expired());
        // The guard still reaches the private state although the control it belonged to is gone.
        EXPECT_EQ(guard->m_lFilesToUnzip, 0);
    }
    // With the control destroyed the guard was the last owner, so leaving its scope must free the
    // state and the wrapper with it.
    EXPECT_TRUE(wrapper.expired());
}

TEST_F(ControlCore, DeleteLaterDuringAMessagePauseWaitsForTheMethod) {
    auto *zip = new Kiv_Zip;
    QPointer<Kiv_Zip> watch(zip);
    {
        // Two guards stand for a method and a host call nested in it. The deletion is asked for at
        // the inner level and has to outlast both.
        Kiv_ZipCallGuard outer(Kiv_ZipPrivate::Of(zip));
        {
            Kiv_ZipCallGuard nested(Kiv_ZipPrivate::Of(zip));  // a host call during a pause
            zip->deleteLater();
            QApplication::processEvents();
            // Deferred deletions are requested by type, since processEvents alone leaves them
            // waiting here. The control must not give way while a guard is held.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // The inner guard has ended but the outer one has not, so a second delivery must still
        // leave the control alive.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(watch.isNull());
        EXPECT_FALSE(outer.Destroyed());
    }
    // Posted again once the outermost method returned.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(ControlCore, DeletedByATimerDuringAPauseStopsTheMethod) {
    auto *zip = new Kiv_Zip;
    // Unlike deleteLater, a plain delete cannot be put off. It runs from the processEvents call
    // below, with the guard already held, so the method can just notice it and stop.
    QTimer::singleShot(0, [zip] { delete zip; });
    Kiv_ZipCallGuard guard(Kiv_ZipPrivate::Of(zip));
    // The bound turns a deletion that is never noticed into a failure instead of a hang.
    for (int i = 0; i < 100 && !guard.Destroyed(); ++i) QApplication::processEvents();
    EXPECT_TRUE(guard.Destroyed());
    // The state outlives the control but no longer points back to it, so a method can test q
    // before touching the control.
    EXPECT_EQ(guard->q, nullptr);
}

// --- The same through the control's own methods and the real engine --------

class ControlWithEngine : public ControlCore {
  protected:
    // Writes an archive of three entries, the number the listing test counts on. A failed
    // assertion or a skip here keeps the test body from running.
    void SetUp() override {
        if (!env_.HaveEngine("kivunzip.dll"))
            GTEST_SKIP() << "the unzip engine is not built";
        archive_ = env_.WorkDir() / "three.zip";
        const auto made = kivtest::RunPython(
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    for n in ('a.txt', 'b/c.txt', 'd.txt'): z.writestr(n, n * 100)\n",
            {archive_.string()});
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    QString Archive() const { return QString::fromStdString(archive_.string()); }
    fs::path archive_;
};

// The host destroys the control inside one of its events, whichever method
// raised it: the method returns normally (with the job's result where it has
// one), and nothing reaches the host after that event.
struct DestroyCase {
    // Also selects the method to call: the test looks at how the name begins, with OpenZipFile or
    // UnzipFile, and takes anything else as ZipDirectory.
    const char *name;
    const char *trigger;  // the event whose handler destroys the control
    bool needsZipEngine;
    std::optional<bool> result;  // what the method returns; none for a void one
};

void PrintTo(const DestroyCase &c, std::ostream *out) {
    *out << c.name;
}

// ControlWithEngine already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class DestroyedInAnEvent : public ControlWithEngine,
                           public testing::WithParamInterface<DestroyCase> {};

TEST_P(DestroyedInAnEvent, EndsTheMethodQuietly) {
    const DestroyCase &c = GetParam();
    if (c.needsZipEngine && !env_.HaveEngine("kivzip.dll"))
        GTEST_SKIP() << "the zip engine is not built";
    auto *zip = new Kiv_Zip;
    QPointer<Kiv_Zip> watch(zip);
    std::vector<std::string> events;
    // Notes each event in order and deletes the control at the first one named by the trigger. The
    // count keeps a repeated trigger from deleting it twice, and the list belongs to the test, so
    // it can be read after the control is gone.
    auto record = [&](const char *event) {
        events.push_back(event);
        if (events.back() == c.trigger &&
            std::count(events.begin(), events.end(), events.back()) == 1)
            delete zip;
    };
    QObject::connect(zip, &Kiv_Zip::ListingZipFile, [&] { record("ListingZipFile"); });
    QObject::connect(zip, &Kiv_Zip::ListingComplete, [&] { record("ListingComplete"); });
    QObject::connect(zip, &Kiv_Zip::UnzipProgress, [&] { record("UnzipProgress"); });
    QObject::connect(zip, &Kiv_Zip::UnZipComplete, [&] { record("UnZipComplete"); });
    QObject::connect(zip, &Kiv_Zip::ZipProgress, [&] { record("ZipProgress"); });
    QObject::connect(zip, &Kiv_Zip::ZipComplete, [&] { record("ZipComplete"); });

    const fs::path out = env_.WorkDir() / "out";
    fs::create_directories(out);
    std::optional<bool> result;
    const std::string method = c.name;
    if (method.rfind("OpenZipFile", 0) == 0) {
        zip->OpenZipFile(Archive());
    } else if (method.rfind("UnzipFile", 0) == 0) {
        result = zip->UnzipFile(Archive(), QString::fromStdString(out.string()));
    } else {
        // The sources lie in out while new.zip is written beside that folder, so the archive is
        // not among the files it packs.
        for (const char *n : {"a.txt", "b.txt", "c.txt"}) kivtest::WriteFile(out / n, n);
        QString folder = QString::fromStdString(out.string());
        result = zip->ZipDirectory(QString::fromStdString((env_.WorkDir() / "new.zip").string()),
                                   folder);
    }
    EXPECT_TRUE(watch.isNull());
    // Destruction does not turn a finished job into a failed one: the methods with a result still
    // return true. OpenZipFile has none, so both sides are empty.
    EXPECT_EQ(result, c.result);
    ASSERT_FALSE(events.empty());
    // The trigger being the last event recorded means that nothing followed it, neither a further
    // progress report nor a completion.
    EXPECT_EQ(events.back(), c.trigger) << "an event reached the host after the control went";
    EXPECT_EQ(std::count(events.begin(), events.end(), c.trigger), 1);
}

// In the last case the job itself is over: ZipDirectory lists the new archive before it returns,
// so ListingZipFile arrives within the same call and its result must survive that too.
INSTANTIATE_TEST_SUITE_P(
    Events, DestroyedInAnEvent,
    testing::Values(DestroyCase{"OpenZipFileInAnEntry", "ListingZipFile", false, std::nullopt},
                    DestroyCase{"UnzipFileInProgress", "UnzipProgress", false, true},
                    DestroyCase{"ZipDirectoryInProgress", "ZipProgress", true, true},
                    DestroyCase{"ZipDirectoryInItsCompletion", "ZipComplete", true, true},
                    DestroyCase{"ZipDirectoryInTheListingAfterIt", "ListingZipFile", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The counterpart of the cases above: deleteLater in the first entry's event leaves the control
// alive until OpenZipFile has returned, so the host still gets all three entries and the
// completion.
TEST_F(ControlWithEngine, DeleteLaterInAnEventLetsTheListingFinish) {
    auto *zip = new Kiv_Zip;
    QPointer<Kiv_Zip> watch(zip);
    int listed = 0, completed = 0;
    QObject::connect(zip, &Kiv_Zip::ListingZipFile, [&] {
        if (++listed == 1)
            zip->deleteLater();
    });
    QObject::connect(zip, &Kiv_Zip::ListingComplete, [&] { ++completed; });
    zip->OpenZipFile(Archive());
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(completed, 1);
    ASSERT_FALSE(watch.isNull());
    // The method has returned and no guard is held, so this delivery does destroy the control.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

}  // namespace
