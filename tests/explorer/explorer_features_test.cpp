// The explorer's workflows beyond listing and extracting, driven as a user
// drives them in a real X server, each checked afterwards by Python's
// zipfile: filtering the names, the archive's properties and comment.
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

#include "control_test_env.h"
#include "entry_filter.h"
#include "explorer_test_support.h"
#include "explorer_window.h"
#include "translations.h"

using explorer::ExplorerWindow;
using namespace explorertest;

namespace {

const QString kSample = QStringLiteral(KIVZIP_TEST_SAMPLE);
const QString kShots = QStringLiteral(KIVZIP_TEST_SHOTS);

}  // namespace

class ExplorerFeaturesTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<kivtest::ControlTestEnvironment> env_;
    QString work_;
    std::unique_ptr<ExplorerWindow> window_;

    QString Work(const QString &name) const { return work_ + u'/' + name; }

    // A shown, active window on a copy of the sample, so a test may change it.
    ExplorerWindow &Open(const QString &copyName) {
        QFile::remove(Work(copyName));
        QFile::copy(kSample, Work(copyName));
        QFile::setPermissions(Work(copyName), QFile::ReadOwner | QFile::WriteOwner);
        window_ = std::make_unique<ExplorerWindow>();
        window_->opener = [](const QUrl &) { return false; };
        window_->show();
        window_->activateWindow();
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(window_.get());
        window_->openArchive(Work(copyName));
        return *window_;
    }

    void Shot(QWidget *widget, const QString &name) {
        QDir().mkpath(kShots);
        QTest::qWait(50);
        widget->grab().save(kShots + u'/' + name + QStringLiteral(".png"));
    }

  private slots:
    void initTestCase() {
        env_ = std::make_unique<kivtest::ControlTestEnvironment>();
        work_ = QString::fromStdString(env_->WorkDir().string());
        QDir().mkpath(work_);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Work("config"));
        QCoreApplication::setOrganizationName(QStringLiteral("kivzip"));
        QCoreApplication::setApplicationName(QStringLiteral("kivzip-explorer-features-test"));
        explorer::InstallTranslations(*QCoreApplication::instance());
    }

    void cleanup() {
        Watches() = std::make_unique<QObject>();
        window_.reset();
    }

    void cleanupTestCase() {
        Watches().reset();
        env_.reset();
    }

    // Ctrl+F shows the filter; what is typed narrows the view (a folder
    // stays while something below it matches, a matching folder comes with
    // what it holds) and the status line counts it; a selection made there
    // extracts what is shown; Esc shows everything again.
    void filterNarrowsTheView() {
        ExplorerWindow &w = Open(QStringLiteral("filter.zip"));
        QVERIFY(!w.filterBar()->isVisible());
        QTest::keyClick(w.view(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(w.filterBar()->isVisible());
        QLineEdit *box = w.filterBar()->box();
        QTRY_VERIFY(box->hasFocus());

        struct Case {
            const char *typed;
            QStringList shown;
            const char *status;
        };
        const Case cases[] = {
            {"*.TXT",
             {"docs", "docs/notes", "docs/notes/2026-12-22.txt", "docs/notes/Grüße.txt",
              "README.txt"},
             "3 of 6 files shown."},
            {"notes",
             {"docs", "docs/notes", "docs/notes/2026-12-22.txt", "docs/notes/Grüße.txt"},
             "2 of 6 files shown."},
            {"hello", {"src", "src/hello.cpp"}, "1 of 6 files shown."},
            {"no such name", {}, "0 of 6 files shown."},
        };
        for (const Case &c : cases) {
            box->selectAll();
            QTest::keyClicks(box, QString::fromUtf8(c.typed));
            QStringList shown = ShownPaths(w.view()->model());
            QCOMPARE(shown, c.shown);
            QCOMPARE(w.statusText(), QString::fromUtf8(c.status));
        }
        // In the flat list too.
        w.view()->setFolderView(false);
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("e.c"));
        QCOMPARE(ShownPaths(w.view()->model()), QStringList({"src/table.csv"}));
        w.view()->setFolderView(true);

        // Everything shown selected: the docs folder row stands for the
        // files shown in it, not for docs/guide.md that the filter hides.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("*.txt"));
        QTest::keyClick(box, Qt::Key_Down);
        QVERIFY(w.view()->hasFocus());
        QTest::keyClick(w.view(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(w.view()->selectedEntryNumbers().size(), 3);
        QVERIFY(w.action("extract")->isEnabled());
        Shot(&w, QStringLiteral("filter"));
        const QString out = Work("filtered-out");
        QVERIFY(w.extractTo(out));
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/docs/notes/Grüße.txt")));
        QVERIFY(QFileInfo::exists(out + QStringLiteral("/README.txt")));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/docs/guide.md")));

        // Esc in the box clears and hides it, and every row is back.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(!w.filterBar()->isVisible());
        QCOMPARE(ShownPaths(w.view()->model()).size(), 9);
        QCOMPARE(w.statusText(), QStringLiteral("6 files in the archive."));
        QVERIFY(w.view()->hasFocus());
    }

    // Properties from the Archive menu: what the archive holds, and its
    // comment edited there, saved by the core's job and read back by
    // zipfile; a comment too long for the format is refused, the archive
    // kept.
    void propertiesEditTheComment() {
        ExplorerWindow &w = Open(QStringLiteral("props.zip"));
        QVERIFY(w.action("properties")->isEnabled());
        const QString comment = QStringLiteral("Photos of 2027\nGrüße — zweite Zeile");
        QMap<QString, QString> shown;
        WhenShown(QStringLiteral("propertiesDialog"), [&](QWidget *dialog) {
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (label->objectName().endsWith(QStringLiteral("Value")))
                    shown.insert(label->objectName(), label->text());
            auto *edit = dialog->findChild<QPlainTextEdit *>(QStringLiteral("comment"));
            QVERIFY(edit && !edit->isReadOnly() && edit->toPlainText().isEmpty());
            edit->setFocus();
            QTest::keyClicks(edit, QStringLiteral("Photos of 2027"));
            QTest::keyClick(edit, Qt::Key_Return);
            edit->insertPlainText(QStringLiteral("Grüße — zweite Zeile"));  // as an input method
            Shot(dialog, QStringLiteral("properties"));
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        w.action("properties")->trigger();
        QCOMPARE(shown.value("contentsValue"), QStringLiteral("6 files, 3 folders"));
        QCOMPARE(shown.value("methodsValue"), QStringLiteral("Deflated (6 files)"));
        QCOMPARE(shown.value("encryptionValue"), QStringLiteral("none"));
        QCOMPARE(shown.value("sizeValue"), QStringLiteral("31.25 KiB (31,998 bytes)"));
        QCOMPARE(w.statusText(), QStringLiteral("The archive's comment was saved."));
        const auto read = kivtest::RunPython(
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "sys.stdout.buffer.write(z.comment)",
            {Work("props.zip").toStdString()});
        QCOMPARE(QString::fromStdString(read.output), comment);

        // Opened again, the dialog shows it; one beyond 65,535 bytes fails.
        w.openArchive(Work("props.zip"));
        QString again;
        WhenShown(QStringLiteral("propertiesDialog"), [&](QWidget *dialog) {
            auto *edit = dialog->findChild<QPlainTextEdit *>(QStringLiteral("comment"));
            again = edit->toPlainText();
            edit->setPlainText(QString(70000, u'x'));
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        w.action("properties")->trigger();
        QCOMPARE(again, comment);
        QCOMPARE(w.statusText(),
                 QStringLiteral("The comment is too long; the archive is unchanged."));
        QCOMPARE(w.problems().size(), 1);
        QCOMPARE(QString::fromStdString(kivtest::RunPython("import sys, zipfile\n"
                                                           "sys.stdout.buffer.write("
                                                           "zipfile.ZipFile(sys.argv[1]).comment)",
                                                           {Work("props.zip").toStdString()})
                                            .output),
                 comment);
    }
};

QTEST_MAIN(ExplorerFeaturesTest)
#include "explorer_features_test.moc"
