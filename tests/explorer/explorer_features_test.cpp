// The explorer's workflows beyond listing and extracting, driven as a user
// drives them in a real X server, each checked afterwards by Python's
// zipfile or 7zz: filtering the names, the archive's properties and
// comment, writing an opened entry back, a new archive with a password,
// and Open With.
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <map>

#include "control_test_env.h"
#include "entry_filter.h"
#include "entry_write_back.h"
#include "explorer_test_support.h"
#include "explorer_window.h"
#include "open_with_dialog.h"
#include "translations.h"

using explorer::ExplorerWindow;
using namespace explorertest;

namespace {

const QString kSample = QStringLiteral(KIVZIP_TEST_SAMPLE);
const QString kShots = QStringLiteral(KIVZIP_TEST_SHOTS);

// What 7zz reads in the archive with the password (zipfile lacks AES):
// "tested" when every entry's data checks out, then per entry in path order
// "path [method]: content".
std::string SevenZipContents(const QString &archive, const std::string &password) {
    const std::string path = archive.toStdString();
    std::string out =
        kivtest::Run({"7zz", "t", "-bso0", "-bse0", "-p" + password, path}).exitCode == 0
            ? "tested\n"
            : "damaged\n";
    const auto listing = kivtest::Run({"7zz", "l", "-slt", "-p" + password, path});
    std::map<std::string, std::string> methods;  // of the files, not the folders
    std::vector<std::string> folders;
    std::string name;
    for (const QString &line : QString::fromStdString(listing.output).split(u'\n')) {
        if (line.startsWith(QStringLiteral("Path = ")))
            name = line.mid(7).toStdString();
        else if (line.startsWith(QStringLiteral("Method = ")) && name != path)
            methods[name] = line.mid(9).toStdString();
        else if (line == QStringLiteral("Folder = +"))
            folders.push_back(name);
    }
    for (const std::string &folder : folders) methods.erase(folder);
    for (const auto &[entry, method] : methods)
        out += entry + " [" + method +
               "]: " + kivtest::Run({"7zz", "x", "-so", "-p" + password, path, entry}).output +
               "\n";
    return out;
}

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

    // An entry opened and saved in another program is offered back once per
    // save: a save that changed nothing asks nothing; one by rename (as
    // many editors save) answered Update puts it into the archive under its
    // path, with its encryption and the remembered password; the next one
    // answered Keep leaves the archive.
    void updateAfterEditing() {
        Write(Work("wb/notes/todo.txt"), "buy milk\n");
        Write(Work("wb/other.txt"), "untouched\n");
        const auto made = kivtest::Run({"7zz", "a", "-bso0", "-tzip", "-mem=AES256", "-pright",
                                        Work("wb.zip").toStdString(), "notes", "other.txt"},
                                       {}, Work("wb").toStdString());
        if (made.exitCode != 0)
            QSKIP("7zz is missing");
        window_ = std::make_unique<ExplorerWindow>();
        window_->show();
        window_->openArchive(Work("wb.zip"));
        ExplorerWindow &w = *window_;
        QString copy;
        w.opener = [&copy](const QUrl &url) {
            copy = url.toLocalFile();
            return true;
        };
        WhenShown(QStringLiteral("frmPassword"), [&](QWidget *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText("right");
            dialog->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
        });
        const QModelIndex row = FindRow(w.view()->model(), QStringLiteral("notes/todo.txt"));
        QVERIFY(row.isValid());
        w.view()->scrollTo(row);
        const QPoint at = w.view()->visualRect(row).center();
        QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(w.view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY2(!copy.isEmpty(), qPrintable(w.statusText() + w.problems().join(u' ')));
        int asked = 0;
        auto answer = std::make_shared<QMessageBox::StandardButton>(QMessageBox::Yes);
        std::function<void()> watchQuestion = [&] {
            WhenShown(QStringLiteral("updateEntryQuestion"), [&, answer](QWidget *dialog) {
                ++asked;
                if (asked == 1)
                    Shot(dialog, QStringLiteral("update-entry"));
                qobject_cast<QMessageBox *>(dialog)->button(*answer)->click();
                watchQuestion();
            });
        };
        watchQuestion();

        // Saved unchanged (the same bytes, a new time): nothing is asked.
        QTest::qWait(50);
        QVERIFY(Write(copy, "buy milk\n"));
        QTest::qWait(1500);
        QCOMPARE(asked, 0);

        // Saved changed by rename: asked once, and put back.
        QVERIFY(Write(copy + QStringLiteral(".swp"), "buy milk\nand bread\n"));
        QVERIFY(QFile::rename(copy + QStringLiteral(".swp"), copy) ||
                (QFile::remove(copy) && QFile::rename(copy + QStringLiteral(".swp"), copy)));
        QTRY_COMPARE_WITH_TIMEOUT(
            w.statusText(), QStringLiteral("notes/todo.txt was updated in the archive."), 20000);
        QCOMPARE(asked, 1);
        const std::string checked = SevenZipContents(Work("wb.zip"), "right");
        // The method it had (7zz stores files this small).
        QCOMPARE(QString::fromStdString(checked),
                 QStringLiteral("tested\n"
                                "notes/todo.txt [AES-256 Store]: buy milk\nand bread\n\n"
                                "other.txt [AES-256 Store]: untouched\n\n"));

        // Saved again, answered Keep: the archive stays as it is.
        *answer = QMessageBox::No;
        QVERIFY(Write(copy, "buy milk\nand bread\nand tea\n"));
        QTRY_COMPARE_WITH_TIMEOUT(asked, 2, 20000);
        QTest::qWait(500);
        QCOMPARE(SevenZipContents(Work("wb.zip"), "right"), checked);
        QCOMPARE(asked, 2);
    }

    // New Archive: files and a folder dropped on the dialog, a name and a
    // place, the highest level and a password with each kind of cipher;
    // the archive holds everything as `kivzip create -r -y` stores it (the
    // empty folder, the link as a link), every file enciphered as chosen,
    // as 7zz (AES) and zipfile (the traditional cipher) read it with the
    // password (a link's target, like the names, is stored as it is); it is
    // open and among the recent archives.
    void createWithAPassword() {
        Write(Work("tree/a.txt"), QByteArray("alpha ").repeated(200));
        Write(Work("tree/pack/inner.txt"), "inner\n");
        QDir().mkpath(Work("tree/pack/empty"));
        QFile::remove(Work("tree/pack/link"));
        QVERIFY(QFile::link(QStringLiteral("inner.txt"), Work("tree/pack/link")));
        struct Case {
            const char *name;
            KivZip::Encryption cipher;
        };
        for (const Case &c : {Case{"aes", KivZip::Encryption::Aes256},
                              Case{"traditional", KivZip::Encryption::Traditional}}) {
            window_ = std::make_unique<ExplorerWindow>();
            window_->show();
            QString note;
            WhenShown(QStringLiteral("newArchiveDialog"), [&](QWidget *dialog) {
                DropFiles(dialog, {Work("tree/a.txt"), Work("tree/pack")});
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("archiveName"));
                QCOMPARE(name->text(), QStringLiteral("tree.zip"));  // named after their folder
                name->selectAll();
                QTest::keyClicks(name, QString::fromLatin1(c.name));
                dialog->findChild<QLineEdit *>(QStringLiteral("archiveFolder"))
                    ->setText(Work("made"));
                dialog->findChild<QSlider *>(QStringLiteral("level"))->setValue(9);
                dialog->findChild<QGroupBox *>(QStringLiteral("encrypt"))->setChecked(true);
                auto *cipher = dialog->findChild<QComboBox *>(QStringLiteral("cipher"));
                cipher->setCurrentIndex(cipher->findData(int(c.cipher)));
                auto *create =
                    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
                QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("password")),
                                 QStringLiteral("s3cret pass"));
                QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("repeatPassword")),
                                 QStringLiteral("s3cret"));
                QVERIFY(!create->isEnabled());  // the passwords differ
                QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("repeatPassword")),
                                 QStringLiteral(" pass"));
                QVERIFY(create->isEnabled());
                note = dialog->findChild<QLabel *>(QStringLiteral("cipherNote"))->text();
                Shot(dialog, QStringLiteral("new-archive-") + QString::fromLatin1(c.name));
                create->click();
            });
            window_->action("newArchive")->trigger();
            const QString archive = Work("made/") + QString::fromLatin1(c.name) + ".zip";
            QCOMPARE(window_->archive(), archive);
            QVERIFY2(window_->problems().isEmpty(), qPrintable(window_->problems().join(u' ')));
            QCOMPARE(window_->entryCount(), 3);
            QVERIFY(QSettings()
                        .value(QStringLiteral("recent/archives"))
                        .toStringList()
                        .contains(archive));
            QVERIFY2(note.contains(c.cipher == KivZip::Encryption::Traditional
                                       ? QStringLiteral("weak")
                                       : QStringLiteral("lack AES")),
                     qPrintable(note));

            // Names, kinds and ciphers as zipfile sees them.
            const auto listed = kivtest::RunPython(
                R"(
import sys, zipfile, stat
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in sorted(z.infolist(), key=lambda i: i.filename):
        mode = i.external_attr >> 16
        kind = 'link' if stat.S_ISLNK(mode) else 'dir' if i.is_dir() else 'file'
        print(i.filename, kind, 'enciphered' if i.flag_bits & 1 else 'plain', i.compress_type)
        if sys.argv[2] and not i.is_dir():
            print('  ', z.read(i, pwd=sys.argv[2].encode())[:12])
)",
                {archive.toStdString(),
                 c.cipher == KivZip::Encryption::Traditional ? "s3cret pass" : ""});
            QCOMPARE(listed.exitCode, 0);
            if (c.cipher == KivZip::Encryption::Traditional) {
                QCOMPARE(QString::fromStdString(listed.output),
                         QStringLiteral("a.txt file enciphered 8\n   b'alpha alpha '\n"
                                        "pack/ dir plain 0\n"
                                        "pack/empty/ dir plain 0\n"
                                        "pack/inner.txt file enciphered 0\n   b'inner\\n'\n"
                                        "pack/link link plain 0\n   b'inner.txt'\n"));
            } else {
                QCOMPARE(QString::fromStdString(listed.output),
                         QStringLiteral("a.txt file enciphered 99\n"
                                        "pack/ dir plain 0\n"
                                        "pack/empty/ dir plain 0\n"
                                        "pack/inner.txt file enciphered 99\n"
                                        "pack/link link plain 0\n"));
                QCOMPARE(QString::fromStdString(SevenZipContents(archive, "s3cret pass")),
                         QStringLiteral("tested\n"
                                        "a.txt [AES-256 Deflate]: ") +
                             QString(QStringLiteral("alpha ")).repeated(200) +
                             QStringLiteral("\n"
                                            "pack/inner.txt [AES-256 Store]: inner\n\n"
                                            "pack/link [Store]: inner.txt\n"));
            }
        }
    }

    // Exec lines of .desktop files as the desktop's launchers read them.
    void execLinesExpand() {
        explorer::DesktopApp app;
        app.name = QStringLiteral("Viewer");
        app.icon = QStringLiteral("viewer");
        app.file = QStringLiteral("/apps/viewer.desktop");
        const QString file = QStringLiteral("/tmp/a b/ä.txt");
        struct Case {
            const char *exec;
            QStringList expected;  // empty: refused
        };
        const Case cases[] = {
            {"viewer %f", {"viewer", file}},
            {"viewer", {"viewer", file}},  // no field code: the file goes last
            {"\"/opt/my viewer/run\" --title \"a \\\"q\\\" \\$HOME\" %U",
             {"/opt/my viewer/run", "--title", "a \"q\" $HOME", "file:///tmp/a%20b/%C3%A4.txt"}},
            {"viewer %i --name=%c %k %F",
             {"viewer", "--icon", "viewer", "--name=Viewer", "/apps/viewer.desktop", file}},
            {"viewer --ratio=100%% %d %f", {"viewer", "--ratio=100%", file}},
            {"viewer \"unclosed %f", {}},
            {"  ", {}},
        };
        for (const Case &c : cases) {
            app.exec = QString::fromUtf8(c.exec);
            QString why;
            QCOMPARE(explorer::ExpandExec(app, file, &why), c.expected);
            QCOMPARE(why.isEmpty(), !c.expected.isEmpty());
        }
    }

    // Open With lists the desktop's applications for the entry's type (the
    // user's default first, a hidden one left out) and starts the one
    // chosen on the entry's copy, which is then watched for changes.
    void openWithAnApplication() {
        const QString data = Work("xdg/data"), config = Work("xdg/config");
        const QString record = Work("xdg/started.txt");
        Write(Work("xdg/viewer.sh"),
              ("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" + record + "'\n").toUtf8());
        QFile::setPermissions(Work("xdg/viewer.sh"), QFile::ReadOwner | QFile::ExeOwner);
        const auto app = [&](const char *id, const QByteArray &keys) {
            Write(data + QStringLiteral("/applications/") + QLatin1String(id),
                  "[Desktop Entry]\nType=Application\n" + keys);
        };
        app("viewer.desktop",
            "Name=Text Viewer\nName[de]=Textbetrachter\nExec=" + Work("xdg/viewer.sh").toUtf8() +
                " --view %f\n"
                "MimeType=text/plain;\n");
        app("editor.desktop", "Name=Editor\nExec=true %U\nMimeType=text/plain;text/html;\n");
        app("gone.desktop", "Name=Gone\nExec=true\nHidden=true\nMimeType=text/plain;\n");
        app("image.desktop", "Name=Pictures\nExec=true %f\nMimeType=image/png;\n");
        // The types themselves stay the system's: its MIME database, found
        // through the data folders too.
        QFile::link(QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                           QStringLiteral("mime"), QStandardPaths::LocateDirectory),
                    data + QStringLiteral("/mime"));
        Write(config + QStringLiteral("/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop;\n");
        const QByteArray saved[] = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_DATA_DIRS"),
                                    qgetenv("XDG_CONFIG_HOME"), qgetenv("XDG_CONFIG_DIRS")};
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_DATA_DIRS", Work("xdg/none").toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("XDG_CONFIG_DIRS", Work("xdg/none").toUtf8());
        const auto restore = qScopeGuard([&] {
            const char *names[] = {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME",
                                   "XDG_CONFIG_DIRS"};
            for (int i = 0; i < 4; ++i)
                saved[i].isEmpty() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
        });

        ExplorerWindow &w = Open(QStringLiteral("openwith.zip"));
        w.view()->setCurrentIndex(FindRow(w.view()->model(), QStringLiteral("README.txt")));
        QStringList listed;
        WhenShown(QStringLiteral("openWithDialog"), [&](QWidget *dialog) {
            auto *list = dialog->findChild<QListWidget *>(QStringLiteral("applications"));
            for (int i = 0; i < list->count(); ++i) listed.append(list->item(i)->text());
            Shot(dialog, QStringLiteral("open-with"));
            list->setCurrentRow(1);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->click();
        });
        w.action("openWith")->trigger();
        QCOMPARE(listed, QStringList({"Editor", "Text Viewer"}));
        QTRY_VERIFY(QFileInfo(record).size() > 0);
        const QStringList args = QString::fromUtf8(Read(record)).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(args.size(), 2);
        QCOMPARE(args[0], QStringLiteral("--view"));
        const auto readme = kivtest::RunPython(
            "import sys, zipfile\n"
            "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('README.txt'))",
            {kSample.toStdString()});
        QCOMPARE(Read(args[1]), QByteArray::fromStdString(readme.output));
        QVERIFY(args[1].endsWith(QStringLiteral("/README.txt")));
        QCOMPARE(w.writeBack()->watchCount(), 1);
        QCOMPARE(w.statusText(), QStringLiteral("Opened README.txt."));
    }
};

QTEST_MAIN(ExplorerFeaturesTest)
#include "explorer_features_test.moc"
