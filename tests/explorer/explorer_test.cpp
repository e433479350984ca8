// The desktop example as a user drives it, in a real X server: files
// dropped on it, entries dragged out to a folder, extraction with progress,
// cancel, the problems of a damaged archive, opening an entry, and the
// command line. Pictures of the main states stay in the build folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <QXmlStreamReader>
#include <functional>
#include <memory>
#include <optional>

#include "control_test_env.h"
#include "dialogs/dialog_factory.h"
#include "explorer_window.h"
#include "overwrite_dialog.h"
#include "translations.h"

using explorer::ExplorerWindow;

namespace {

const QString kSample = QStringLiteral(KIVZIP_TEST_SAMPLE);
const QString kShots = QStringLiteral(KIVZIP_TEST_SHOTS);

// The sample's files, by archive path, as Python's zipfile reads them.
QMap<QString, QByteArray> SampleFiles() {
    QMap<QString, QByteArray> files;
    const auto result = kivtest::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        if not i.is_dir():
            print(i.filename + '\t' + z.read(i).hex())
)",
                                           {kSample.toStdString()});
    for (const QString &line : QString::fromStdString(result.output).split(u'\n')) {
        const QStringList parts = line.split(u'\t');
        if (parts.size() == 2)
            files.insert(parts[0], QByteArray::fromHex(parts[1].toLatin1()));
    }
    return files;
}

QByteArray Read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void Write(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The name cell of the row showing an archive path, searched through every
// folder (open or not).
QModelIndex FindRow(const QAbstractItemModel *model, const QString &path,
                    const QModelIndex &parent = {}) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex cell = model->index(row, explorer::kName, parent);
        if (cell.data(explorer::kPathRole).toString() == path)
            return cell;
        if (const QModelIndex below = FindRow(model, path, cell); below.isValid())
            return below;
    }
    return {};
}

void Select(explorer::EntryView *view, const QString &path) {
    const QModelIndex cell = FindRow(view->model(), path);
    QVERIFY2(cell.isValid(), qPrintable(path));
    view->selectionModel()->select(cell, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Drops local files on the view as a file manager does, at its middle or
// at a point; whileOver runs once the drag has moved there.
void DropFiles(QWidget *target, const QStringList &paths, std::optional<QPoint> point = {},
               const std::function<void()> &whileOver = {}) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths) urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint at = point.value_or(target->rect().center());
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QVERIFY(move.isAccepted());
    if (whileOver)
        whileOver();
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

// The archive's names, sorted, as Python's zipfile reads them.
std::string ArchiveNames(const QString &archive) {
    return kivtest::RunPython(
               "import sys, zipfile\nprint(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))",
               {archive.toStdString()})
        .output;
}

// The archive's entries with their CRC checked, as Python's zipfile reads
// them: "name: hex" lines, or the reason it fails.
std::string CheckedContents(const QString &archive, const char *password = "") {
    return kivtest::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    if sys.argv[2]: z.setpassword(sys.argv[2].encode())
    bad = z.testzip()
    print('damaged', bad) if bad else None
    for i in sorted(z.infolist(), key=lambda i: i.filename):
        print(i.filename + ': ' + z.read(i).hex()[:16])
)",
                              {archive.toStdString(), password})
        .output;
}

// Runs action once the control's modal dialog of that name is up (or gives
// up after 10 s).
// The watches of one test function: cleanup() ends them, so a watch for a
// dialog that is rightly never shown neither outlives its test (its action
// holds the test's locals) nor leaks.
std::unique_ptr<QObject> &Watches() {
    static std::unique_ptr<QObject> watches = std::make_unique<QObject>();
    return watches;
}

void WhenShown(const QString &name, std::function<void(QWidget *)> action) {
    auto *timer = new QTimer(Watches().get());
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, name, action] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog && dialog->objectName() != name)
            dialog = nullptr;
        // A loaded machine may take seconds to show a file dialog: wait up to
        // a minute, then close whatever modal window is up, so that a dialog
        // that came too late fails the test instead of waiting for nobody.
        if ((dialog == nullptr || !dialog->isVisible()) && ++*tries < 12000)
            return;
        timer->deleteLater();
        timer->stop();
        if (dialog) {
            action(dialog);
        } else if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            qWarning("%s was not shown within a minute; closing %s", qPrintable(name),
                     qPrintable(modal->objectName()));
            modal->reject();
        }
    });
    timer->start(5);
}

// What a translation holds: per source text (mnemonics and markup gone) a
// pattern of what its English shows, for the texts whose German differs.
struct EnglishTexts {
    QList<QRegularExpression> patterns;
    int unfinished = 0;  // messages of the German file without a translation
};

QString Plain(QString text) {
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text.simplified();
}

// Reads "source -> translation(s)" of a .ts file, by context and source.
QMap<QString, QStringList> ReadTs(const QString &file, int *unfinished = nullptr) {
    QMap<QString, QStringList> out;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&in);
    QString context, source;
    QStringList forms;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"source") {
            source = xml.readElementText();
            forms.clear();
        } else if (xml.name() == u"translation") {
            const bool open = xml.attributes().value(QStringLiteral("type")) == u"unfinished";
            QString text;
            while (!(xml.isEndElement() && xml.name() == u"translation") && !xml.atEnd()) {
                xml.readNext();
                if (xml.isCharacters())
                    text += xml.text();
                if (xml.isStartElement() && xml.name() == u"numerusform")
                    forms.append(xml.readElementText());
            }
            if (forms.isEmpty())
                forms.append(text);
            if (unfinished && (open || forms.join(QString()).trimmed().isEmpty()))
                ++*unfinished;
            out.insert(context + u'\x02' + source, forms);
        }
    }
    return out;
}

EnglishTexts ReadEnglishTexts() {
    EnglishTexts english;
    const QString folder = QStringLiteral(KIVZIP_TEST_TS_DIR);
    const auto german = ReadTs(folder + QStringLiteral("/explorer_de.ts"), &english.unfinished);
    const auto plurals = ReadTs(folder + QStringLiteral("/explorer_en.ts"));
    for (auto it = german.cbegin(); it != german.cend(); ++it) {
        const QString source = it.key().section(u'\x02', 1);
        if (it.value() == QStringList(source))
            continue;  // the same in both languages ("Name", "OK")
        QStringList shown = plurals.value(it.key());
        shown.append(source);
        for (const QString &text : shown) {
            QString pattern = QRegularExpression::escape(Plain(text));
            pattern.replace(QRegularExpression(QStringLiteral("%(L?\\d+|Ln|n)")),
                            QStringLiteral(".+"));
            if (Plain(text).remove(QRegularExpression(QStringLiteral("%\\w+|[^\\p{L}]"))).size() <
                3)
                continue;  // nothing but a placeholder matches anything
            english.patterns.append(QRegularExpression(u'^' + pattern + u'$'));
        }
    }
    return english;
}

// Every text a window or dialog shows of its own: titles, labels, buttons,
// actions and menus, headers, tips. Qt's own dialogs' texts (file dialogs'
// insides, standard buttons) are Qt's translation's business.
void CollectTexts(QWidget *root, QStringList &out) {
    auto add = [&](const QString &text) {
        if (!Plain(text).isEmpty())
            out.append(Plain(text));
    };
    add(root->windowTitle());
    if (qobject_cast<QFileDialog *>(root))
        return;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : std::as_const(widgets)) {
        if (qobject_cast<QDialogButtonBox *>(w->parentWidget()))
            continue;
        add(w->toolTip());
        add(w->statusTip());
        if (auto *label = qobject_cast<QLabel *>(w))
            add(label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(button->text());
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            add(edit->placeholderText());
        if (auto *group = qobject_cast<QGroupBox *>(w))
            add(group->title());
        if (auto *tabs = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < tabs->count(); ++i) add(tabs->tabText(i));
        if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i) add(combo->itemText(i));
        if (auto *menu = qobject_cast<QMenu *>(w))
            add(menu->title());
        if (auto *view = qobject_cast<QAbstractItemView *>(w); view && view->model())
            for (int c = 0; c < view->model()->columnCount(); ++c)
                add(view->model()->headerData(c, Qt::Horizontal).toString());
        for (QAction *action : w->actions()) {
            add(action->text());
            add(action->toolTip());
            if (action->menu())
                add(action->menu()->title());
        }
    }
}

QStringList Matching(const QStringList &texts, const EnglishTexts &english) {
    QStringList hits;
    for (const QString &text : texts)
        for (const QRegularExpression &pattern : english.patterns)
            if (pattern.match(text).hasMatch()) {
                hits.append(text + QStringLiteral("   [") + pattern.pattern() + u']');
                break;
            }
    hits.removeDuplicates();
    return hits;
}
}  // namespace

class ExplorerTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<kivtest::ControlTestEnvironment> env_;
    QString work_;
    std::unique_ptr<ExplorerWindow> window_;

    QString Work(const QString &name) const { return work_ + u'/' + name; }

    // A window showing a copy of the sample, so a test may change it.
    ExplorerWindow &Open(const QString &copyName) {
        QFile::copy(kSample, Work(copyName));
        window_ = std::make_unique<ExplorerWindow>();
        window_->opener = [](const QUrl &) { return false; };
        window_->show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window_.get());
        window_->openArchive(Work(copyName));
        return *window_;
    }

    void Shot(const QString &name) {
        QDir().mkpath(kShots);
        QTest::qWait(50);
        QVERIFY(window_->grab().save(kShots + u'/' + name + QStringLiteral(".png")));
    }

  private slots:
    void initTestCase() {
        env_ = std::make_unique<kivtest::ControlTestEnvironment>();
        work_ = QString::fromStdString(env_->WorkDir().string());
        QDir().mkpath(work_);
        // The remembered folders go to a private settings file.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, Work("config"));
        QCoreApplication::setOrganizationName(QStringLiteral("kivzip"));
        QCoreApplication::setApplicationName(QStringLiteral("kivzip-explorer-test"));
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

    // A window sweeps the folders of opened entries that a killed explorer
    // left (this user's, of a process that is gone) and keeps its settings
    // file, which names recent archives, to this user.
    void startSweepsLeftoversAndKeepsSettingsPrivate() {
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted());
        const qint64 goneId = gone.processId();
        QVERIFY(gone.waitForFinished());
        const QString prefix = QDir::tempPath() + QStringLiteral("/kivzip-explorer-");
        const QString dead = prefix + QString::number(goneId) + QStringLiteral("-abc");
        const QString alive =
            prefix + QString::number(qint64(::getppid())) + QStringLiteral("-def");
        const QString linked = prefix + QStringLiteral("999999999-ghi");
        Write(dead + QStringLiteral("/open-1/entry.txt"), "left\n");
        Write(alive + QStringLiteral("/open-1/entry.txt"), "in use\n");
        Write(Work("kept/entry.txt"), "not ours to sweep\n");
        QFile::remove(linked);
        QVERIFY(QFile::link(Work("kept"), linked));
        QFile::setPermissions(QSettings().fileName(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        window_ = std::make_unique<ExplorerWindow>();
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(QFileInfo::exists(alive + QStringLiteral("/open-1/entry.txt")));
        QVERIFY(QFileInfo::exists(Work("kept/entry.txt")));
        QDir(alive).removeRecursively();
        QFile::remove(linked);
        QSettings().setValue(QStringLiteral("probe"), 1);
        QSettings().sync();
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(QSettings().fileName()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // Files and a folder dropped on the view are added to the open archive,
    // the folder with its own name.
    void dropAddsToTheArchive() {
        ExplorerWindow &w = Open(QStringLiteral("drop.zip"));
        QCOMPARE(w.entryCount(), 6);
        Write(Work("drop/new.txt"), "dropped file\n");
        Write(Work("drop/pack/inner/deep.txt"), "dropped folder\n");
        Write(Work("drop/pack/.hidden"), "hidden file\n");
        QDir().mkpath(Work("drop/pack/empty"));
        DropFiles(w.view()->viewport(), {Work("drop/new.txt"), Work("drop/pack")});

        QCOMPARE(w.entryCount(), 9);
        QVERIFY2(w.problems().isEmpty(), qPrintable(w.problems().join(u'\n')));
        const std::string names = ArchiveNames(Work("drop.zip"));
        for (const char *name :
             {"'new.txt'", "'pack/inner/deep.txt'", "'pack/.hidden'", "'pack/empty/'"})
            QVERIFY2(names.find(name) != std::string::npos, names.c_str());
        Shot(QStringLiteral("after-drop"));
    }

    // Files dropped on a folder row go into that folder, the row highlighted
    // while the drag is over it; dropped on a file row they go to the top.
    void dropOntoAFolderRow() {
        ExplorerWindow &w = Open(QStringLiteral("drop-folder.zip"));
        w.view()->clearSelection();
        Write(Work("into/note.txt"), "into the folder\n");
        Write(Work("into/sub/deep.txt"), "deeper\n");
        const QModelIndex notes = FindRow(w.view()->model(), QStringLiteral("docs/notes"));
        QVERIFY(notes.isValid());
        w.view()->scrollTo(notes);
        const QRect row = w.view()->visualRect(notes);
        const QImage before = w.view()->viewport()->grab(row).toImage();
        bool highlighted = false;
        DropFiles(w.view()->viewport(), {Work("into/note.txt"), Work("into/sub")}, row.center(),
                  [&] {
                      QApplication::processEvents();
                      highlighted = w.view()->viewport()->grab(row).toImage() != before;
                      Shot(QStringLiteral("drop-onto-folder"));
                  });
        QVERIFY2(highlighted, "the folder row was not highlighted during the drag");
        QVERIFY2(w.problems().isEmpty(), qPrintable(w.problems().join(u'\n')));
        QVERIFY2(w.statusText().contains(QStringLiteral("docs/notes")), qPrintable(w.statusText()));
        Write(Work("into/top.txt"), "at the top\n");
        const QModelIndex readme = FindRow(w.view()->model(), QStringLiteral("README.txt"));
        w.view()->scrollTo(readme);
        DropFiles(w.view()->viewport(), {Work("into/top.txt")},
                  w.view()->visualRect(readme).center());
        const std::string contents = CheckedContents(Work("drop-folder.zip"));
        QVERIFY2(contents.find("damaged") == std::string::npos, contents.c_str());
        for (const char *line : {"docs/notes/note.txt: ", "docs/notes/sub/deep.txt: ",
                                 "\ntop.txt: ", "docs/notes/Grüße.txt: "})
            QVERIFY2(contents.find(line) != std::string::npos, contents.c_str());
        QVERIFY2(contents.find("\nnote.txt") == std::string::npos, contents.c_str());
        QVERIFY(FindRow(w.view()->model(), QStringLiteral("docs/notes/sub/deep.txt")).isValid());
    }

    // With no archive open a drop asks for a new archive; a dropped file that
    // is gone by then is listed with the reason and the rest is added. A
    // lone ZIP archive dropped there is opened.
    void dropWithoutArchiveAsksForOne() {
        window_ = std::make_unique<ExplorerWindow>();
        window_->show();
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(window_.get());
        Write(Work("fresh/a.txt"), "a\n");
        const QString gone = Work("fresh/gone.txt");
        bool asked = false;
        WhenShown(QStringLiteral("newArchiveDialog"), [&](QWidget *dialog) {
            asked = true;
            // The dropped files are listed there; the suffix comes from the dialog.
            dialog->findChild<QLineEdit *>(QStringLiteral("archiveName"))->setText("fresh-new");
            dialog->findChild<QLineEdit *>(QStringLiteral("archiveFolder"))->setText(work_);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        DropFiles(window_->view()->viewport(), {Work("fresh/a.txt"), gone});
        QVERIFY(asked);
        QCOMPARE(window_->archive(), Work("fresh-new.zip"));
        QCOMPARE(window_->entryCount(), 1);
        QCOMPARE(ArchiveNames(Work("fresh-new.zip")), std::string("['a.txt']\n"));
        QCOMPARE(window_->problems(), QStringList(QDir::toNativeSeparators(gone) +
                                                  QStringLiteral(": The file does not exist.")));
        QVERIFY2(window_->statusText().contains(QStringLiteral("except what is listed below")),
                 qPrintable(window_->statusText()));
        Shot(QStringLiteral("new-archive-by-drop"));

        // One ZIP archive dropped on an empty window is opened instead.
        window_ = std::make_unique<ExplorerWindow>();
        window_->show();
        DropFiles(window_->view()->viewport(), {kSample});
        QCOMPARE(window_->archive(), kSample);
        QCOMPARE(window_->entryCount(), 6);
    }

    // The flat list sorts by whole paths, sizes by their numbers.
    void flatListSortsByValue() {
        ExplorerWindow &w = Open(QStringLiteral("sort.zip"));
        w.view()->setFolderView(false);
        auto column = [&](int c, int role) {
            QList<QVariant> values;
            const QAbstractItemModel *model = w.view()->model();
            for (int i = 0; i < model->rowCount(); ++i)
                values.append(model->index(i, c).data(role));
            return values;
        };
        w.view()->sortByColumn(explorer::kName, Qt::AscendingOrder);
        QStringList names;
        for (const QVariant &v : column(explorer::kName, Qt::DisplayRole))
            names.append(v.toString());
        QCOMPARE(names,
                 QStringList({"docs/guide.md", "docs/notes/2026-12-22.txt", "docs/notes/Grüße.txt",
                              "README.txt", "src/hello.cpp", "src/table.csv"}));
        // The selection follows its row through a sort.
        w.view()->clearSelection();
        Select(w.view(), QStringLiteral("docs/guide.md"));
        w.view()->sortByColumn(explorer::kSize, Qt::AscendingOrder);
        QCOMPARE(w.view()->selectedPaths(), QStringList({"docs/guide.md"}));
        QCOMPARE(w.view()->selectionModel()->selectedRows().value(0).data(explorer::kPathRole),
                 QVariant(QStringLiteral("docs/guide.md")));
        const QList<QVariant> sizes = column(explorer::kSize, explorer::kSortRole);
        for (qsizetype i = 1; i < sizes.size(); ++i)
            QVERIFY(sizes[i - 1].toLongLong() <= sizes[i].toLongLong());
        // The largest is table.csv (30.75 KiB), which a sort by text puts first.
        QCOMPARE(sizes.last().toLongLong(), SampleFiles().value("src/table.csv").size());
        w.view()->setFolderView(true);
    }

    // Folders come first in both orders; a size is "1 byte", not "1 bytes".
    void foldersFirstAndSizesInWords() {
        const QString archive = Work("words.zip");
        const auto made = kivtest::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('a.txt', 'x')
    z.writestr('zz/inner.txt', 'inner')
    z.writestr('b.txt', 'x' * 100000)
)",
                                             {archive.toStdString()});
        QCOMPARE(made.exitCode, 0);
        window_ = std::make_unique<ExplorerWindow>();
        window_->openArchive(archive);
        QCOMPARE(window_->statusText(), QStringLiteral("3 files in the archive."));
        const QAbstractItemModel *model = window_->view()->model();
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            for (int column : {int(explorer::kName), int(explorer::kSize)}) {
                window_->view()->sortByColumn(column, order);
                QCOMPARE(model->index(0, explorer::kName).data().toString(), QStringLiteral("zz"));
            }
        }
        QCOMPARE(FindRow(model, QStringLiteral("a.txt")).siblingAtColumn(explorer::kSize).data(),
                 QVariant(QStringLiteral("1 byte")));
        QCOMPARE(
            FindRow(model, QStringLiteral("zz/inner.txt")).siblingAtColumn(explorer::kSize).data(),
            QVariant(QStringLiteral("5 bytes")));
    }

    // Sizes beyond the listing events' 32 bits are shown whole.
    void sizesBeyond32Bits() {
        const QString big = Work(QStringLiteral("big.zip"));
        const auto made = kivtest::MakeFiveGiBEntryArchive(big.toStdString());
        QVERIFY2(made.exitCode == 0, made.output.c_str());
        window_ = std::make_unique<ExplorerWindow>();
        window_->openArchive(big);
        QCOMPARE(window_->entryCount(), 1);
        const QModelIndex row = window_->view()->model()->index(0, explorer::kSize);
        QCOMPARE(row.data(explorer::kSortRole).toLongLong(), 5LL * 1024 * 1024 * 1024);
    }

    // What a drag of a file row and a folder row carries: files written out
    // in a private folder, which a file manager copies where they land.
    void dragOutToAFolder() {
        ExplorerWindow &w = Open(QStringLiteral("drag.zip"));
        w.view()->clearSelection();
        Select(w.view(), QStringLiteral("README.txt"));
        Select(w.view(), QStringLiteral("docs"));
        std::unique_ptr<QMimeData> data(w.view()->dragData());
        QVERIFY(data);
        QCOMPARE(data->urls().size(), 2);

        // The file manager's part: copy what the URLs name into the folder.
        const QString target = Work("dropped-here");
        QDir().mkpath(target);
        for (const QUrl &url : data->urls()) {
            const QString source = url.toLocalFile();
            QVERIFY2(QFileInfo(source).permissions() & QFile::ReadOwner, qPrintable(source));
            QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
            if (QFileInfo(source).isFile())
                QVERIFY(QFile::copy(source, target + u'/' + QFileInfo(source).fileName()));
            const QDir base = QFileInfo(source).absoluteDir();
            while (it.hasNext()) {
                const QString file = it.next();
                Write(target + u'/' + base.relativeFilePath(file), Read(file));
            }
        }
        const auto files = SampleFiles();
        for (const QString &path : {QStringLiteral("README.txt"), QStringLiteral("docs/guide.md"),
                                    QStringLiteral("docs/notes/Grüße.txt")})
            QCOMPARE(Read(target + u'/' + path), files.value(path));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/src")));
    }

    // Extract All: every file, progress at the end, a sentence to read.
    void extractEverything() {
        ExplorerWindow &w = Open(QStringLiteral("extract.zip"));
        w.view()->clearSelection();
        const QString out = Work("extracted");
        QVERIFY(w.extractTo(out));
        const auto files = SampleFiles();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QCOMPARE(Read(out + u'/' + it.key()), it.value());
        QVERIFY2(w.statusText().contains(QStringLiteral("6 files extracted")),
                 qPrintable(w.statusText()));
        QCOMPARE(QSettings().value(QStringLiteral("folders/extract")).toString(), out);
        Shot(QStringLiteral("extracted"));

        // Again into the same folder, keeping what is there ("No to All").
        Write(out + QStringLiteral("/README.txt"), "mine\n");
        bool asked = false;
        WhenShown(QStringLiteral("overwriteDialog"), [&](QWidget *dialog) {
            asked = true;
            dialog->findChild<QCheckBox *>(QStringLiteral("forAll"))->setChecked(true);
            dialog->findChild<QPushButton *>(QStringLiteral("skip"))->click();
        });
        QVERIFY2(w.extractTo(out), qPrintable(w.statusText() + w.problems().join(u' ')));
        QVERIFY(asked);
        QCOMPARE(Read(out + QStringLiteral("/README.txt")), QByteArray("mine\n"));
        QVERIFY2(w.statusText().contains(QStringLiteral("0 files extracted")) &&
                     w.statusText().contains(QStringLiteral("6 existing files kept")),
                 qPrintable(w.statusText()));
    }

    // The question about an existing file shows both files' sizes and dates,
    // the newer one marked, with a free name proposed for keeping both;
    // renamed, the entry is written beside the file, once or for all.
    void overwriteQuestionShowsBothFiles() {
        ExplorerWindow &w = Open(QStringLiteral("both.zip"));
        const QString out = Work("both");
        Write(out + QStringLiteral("/README.txt"), "mine\n");
        Write(out + QStringLiteral("/README (2).txt"), "taken too\n");
        QFile mine(out + QStringLiteral("/README.txt"));
        QVERIFY(mine.open(QIODevice::ReadWrite));
        QVERIFY(mine.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)),
                                 QFileDevice::FileModificationTime));
        mine.close();
        w.view()->clearSelection();
        Select(w.view(), QStringLiteral("README.txt"));
        const QByteArray readme = SampleFiles().value("README.txt");
        QMap<QString, QString> shown;
        WhenShown(QStringLiteral("overwriteDialog"), [&](QWidget *dialog) {
            for (const char *name : {"existingSize", "existingDate", "entrySize", "entryDate"})
                shown[QLatin1String(name)] =
                    dialog->findChild<QLabel *>(QLatin1String(name))->text();
            shown[QStringLiteral("newName")] =
                dialog->findChild<QLineEdit *>(QStringLiteral("newName"))->text();
            dialog->grab().save(kShots + QStringLiteral("/overwrite-question.png"));
            dialog->findChild<QPushButton *>(QStringLiteral("rename"))->click();
        });
        QVERIFY2(w.extractTo(out), qPrintable(w.problems().join(u' ')));
        QCOMPARE(shown.value("existingSize"), QStringLiteral("5 bytes"));
        QCOMPARE(shown.value("entrySize"), QStringLiteral("%1 bytes").arg(readme.size()));
        QVERIFY2(shown.value("existingDate").contains(QStringLiteral("01")) &&
                     shown.value("entryDate").contains(QStringLiteral("26")) &&
                     !shown.value("existingDate").contains(QStringLiteral("newer")),
                 qPrintable(shown.value("existingDate")));
        QVERIFY2(shown.value("entryDate").contains(QStringLiteral("(newer)")),
                 qPrintable(shown.value("entryDate")));
        QCOMPARE(shown.value("newName"), QStringLiteral("README (3).txt"));
        // Renamed: both files are there, and the other one untouched.
        QCOMPARE(Read(out + QStringLiteral("/README.txt")), QByteArray("mine\n"));
        QCOMPARE(Read(out + QStringLiteral("/README (3).txt")), readme);
        QCOMPARE(Read(out + QStringLiteral("/README (2).txt")), QByteArray("taken too\n"));

        // Renamed for every file: each gets a free name of its own.
        Write(out + QStringLiteral("/src/table.csv"), "old table\n");
        w.view()->clearSelection();
        WhenShown(QStringLiteral("overwriteDialog"), [&](QWidget *dialog) {
            dialog->findChild<QCheckBox *>(QStringLiteral("forAll"))->setChecked(true);
            dialog->findChild<QPushButton *>(QStringLiteral("rename"))->click();
        });
        QVERIFY2(w.extractTo(out), qPrintable(w.problems().join(u' ')));
        QCOMPARE(Read(out + QStringLiteral("/README.txt")), QByteArray("mine\n"));
        QCOMPARE(Read(out + QStringLiteral("/README (4).txt")), readme);
        QCOMPARE(Read(out + QStringLiteral("/src/table (2).csv")),
                 SampleFiles().value("src/table.csv"));
        QCOMPARE(Read(out + QStringLiteral("/src/table.csv")), QByteArray("old table\n"));
    }

    // Cancel pressed while the job asks about the first existing file: that
    // file is written as answered, nothing after it.
    void cancelStopsBeforeTheNextFile() {
        ExplorerWindow &w = Open(QStringLiteral("cancel.zip"));
        const QString out = Work("cancelled");
        const auto files = SampleFiles();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            Write(out + u'/' + it.key(), "old\n");
        bool asked = false;
        WhenShown(QStringLiteral("overwriteDialog"), [&](QWidget *dialog) {
            asked = true;
            QVERIFY(w.cancelButton()->isVisible() && w.cancelButton()->isEnabled());
            w.grab().save(kShots + QStringLiteral("/job-running.png"));
            w.cancelButton()->click();
            dialog->findChild<QPushButton *>(QStringLiteral("overwrite"))->click();
        });
        QVERIFY(!w.extractTo(out));
        QVERIFY(asked);
        QCOMPARE(Read(out + QStringLiteral("/README.txt")), files.value("README.txt"));
        QCOMPARE(Read(out + QStringLiteral("/src/table.csv")), QByteArray("old\n"));
        QCOMPARE(w.statusText(), QStringLiteral("Extraction was cancelled."));
        QVERIFY(!w.cancelButton()->isEnabled() && !w.cancelButton()->isVisible());
        Shot(QStringLiteral("cancelled"));
    }

    // A damaged entry is listed with its name and the reason.
    void problemsNameEntryAndReason() {
        const QString archive = Work("damaged.zip");
        const auto made = kivtest::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:
    z.writestr('good.txt', 'fine\n')
    z.writestr('bad.txt', 'this content will be damaged\n')
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'this content')
data[at] ^= 0xFF
open(sys.argv[1], 'wb').write(data)
)",
                                             {archive.toStdString()});
        QCOMPARE(made.exitCode, 0);
        window_ = std::make_unique<ExplorerWindow>();
        window_->show();
        window_->openArchive(archive);
        QVERIFY(!window_->extractTo(Work("damaged-out")));
        const QStringList problems = window_->problems();
        QVERIFY2(problems.size() == 1 && problems[0].startsWith(QStringLiteral("bad.txt: ")),
                 qPrintable(problems.join(u'\n')));
        QVERIFY(!window_->statusText().contains(QStringLiteral("UnZipErr")));
        Shot(QStringLiteral("problems"));
    }

    // An encrypted entry is marked with an icon (no emoji font needed).
    void encryptedEntryShowsALock() {
        Write(Work("secret/locked.txt"), "hidden\n");
        const auto made =
            kivtest::Run({"zip", "-q", "-P", "pw", Work("locked.zip").toStdString(), "locked.txt"},
                         {}, Work("secret").toStdString());
        QCOMPARE(made.exitCode, 0);
        window_ = std::make_unique<ExplorerWindow>();
        window_->show();
        window_->openArchive(Work("locked.zip"));
        const QModelIndex row = FindRow(window_->view()->model(), QStringLiteral("locked.txt"));
        QVERIFY(row.isValid());
        QVERIFY(!row.siblingAtColumn(explorer::kEncrypted)
                     .data(Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull());
        QVERIFY(!row.data().toString().contains(QChar(0xD83D)));
        Shot(QStringLiteral("encrypted"));
    }

    // A double-click opens the entry from a copy in a folder only the user
    // can read.
    void doubleClickOpensAPrivateCopy() {
        ExplorerWindow &w = Open(QStringLiteral("open.zip"));
        QUrl opened;
        w.opener = [&opened](const QUrl &url) {
            opened = url;
            return true;
        };
        const QModelIndex row = FindRow(w.view()->model(), QStringLiteral("src/hello.cpp"));
        QVERIFY(row.isValid());
        w.view()->scrollTo(row);
        const QPoint at = w.view()->visualRect(row).center();
        QTest::mouseClick(w.view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(w.view()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY2(opened.isLocalFile(), qPrintable(w.statusText() + w.problems().join(u' ')));
        const QString file = opened.toLocalFile();
        QCOMPARE(Read(file), SampleFiles().value("src/hello.cpp"));
        // The folder made for this window: kivzip-explorer-XXXXXX/open-N/src.
        const QFileInfo root(QFileInfo(QFileInfo(file).absolutePath()).absolutePath() +
                             QStringLiteral("/.."));
        QCOMPARE(root.permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        window_.reset();
        QVERIFY2(!QFileInfo::exists(file), "the private copy outlived the window");
    }

    // A large entry extracts on the job's thread while the window lives (its
    // timers run); Esc ends the job inside the entry and leaves no part of
    // the file behind.
    void escapeCancelsALargeEntry() {
        const QString archive = Work("large.zip");
        const auto made = kivtest::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open('large/zeros.bin', 'w', force_zip64=True) as out:
        block = bytes(1 << 20)
        for _ in range(1024):
            out.write(block)
    z.writestr('large/after.txt', 'after\n')
)",
                                             {archive.toStdString()});
        QCOMPARE(made.exitCode, 0);
        window_ = std::make_unique<ExplorerWindow>();
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        window_->openArchive(archive);
        QCOMPARE(window_->entryCount(), 2);
        const QString out = Work("large-out");
        int ticks = 0;
        bool pressed = false;
        QTimer live;
        connect(&live, &QTimer::timeout, this, [&] {
            ++ticks;
            KivZip::Job *job = window_->job();
            // Esc once the job is inside the large entry.
            if (!pressed && job && ticks > 2) {
                pressed = true;
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
        });
        live.start(10);
        QVERIFY(!window_->extractTo(out));
        live.stop();
        QVERIFY(pressed);
        QVERIFY2(ticks > 5, "the window's events stood still during the job");
        QCOMPARE(window_->statusText(), QStringLiteral("Extraction was cancelled."));
        // Small entries run beside a large one, so after.txt may be done;
        // nothing of the large one stays, not even under another name.
        const QStringList left =
            QDir(out + QStringLiteral("/large"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QVERIFY2(left.isEmpty() || left == QStringList(QStringLiteral("after.txt")),
                 qPrintable(left.join(u' ')));
        QVERIFY(window_->action("extract")->isEnabled());
    }

    // The directory of a large archive is read while the window lives; Esc
    // gives up the reading and leaves no archive open, and the next opening
    // lists everything.
    void openingStaysLiveAndEscCancelsIt() {
        const QString archive = Work("many.zip");
        const auto made =
            kivtest::Run({"python3", KIVZIP_TEST_MAKE_ARCHIVE, archive.toStdString(), "200000"});
        QCOMPARE(made.exitCode, 0);
        window_ = std::make_unique<ExplorerWindow>();
        window_->show();
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        int ticks = 0;
        bool pressed = false;
        QTimer live;
        connect(&live, &QTimer::timeout, this, [&] {
            if (!window_->busy())
                return;
            if (++ticks == 2) {
                pressed = true;
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            }
        });
        live.start(1);
        window_->openArchive(archive);
        QVERIFY2(pressed, "the window's events stood still while the archive was read");
        QCOMPARE(window_->statusText(), QStringLiteral("Opening was cancelled."));
        QCOMPARE(window_->entryCount(), 0);
        QVERIFY(window_->archive().isEmpty());
        QVERIFY(!window_->action("extract")->isEnabled());
        live.stop();
        window_->openArchive(archive);
        QCOMPARE(window_->entryCount(), 200000);
        QVERIFY(window_->action("extract")->isEnabled());
    }

    // Delete and rename from the Archive menu, each checked by zipfile;
    // the status line says what was done.
    void deleteAndRename() {
        ExplorerWindow &w = Open(QStringLiteral("edit.zip"));
        w.view()->clearSelection();
        Select(w.view(), QStringLiteral("docs"));
        QVERIFY(w.action("delete")->isEnabled());
        QVERIFY(!w.action("rename")->isEnabled() || w.view()->selectedPaths().size() == 1);
        bool asked = false;
        WhenShown(QStringLiteral("confirmDelete"), [&](QWidget *dialog) {
            asked = true;
            qobject_cast<QMessageBox *>(dialog)->button(QMessageBox::Yes)->click();
        });
        w.action("delete")->trigger();
        QVERIFY(asked);
        QCOMPARE(ArchiveNames(Work("edit.zip")),
                 std::string("['README.txt', 'src/', 'src/hello.cpp', 'src/table.csv']\n"));
        QCOMPARE(w.entryCount(), 3);
        QVERIFY2(w.statusText() == QStringLiteral("3 files deleted from the archive."),
                 qPrintable(w.statusText()));

        QVERIFY(w.renameEntry(QStringLiteral("src"), QStringLiteral("code/src")));
        QVERIFY(w.renameEntry(QStringLiteral("README.txt"), QStringLiteral("READ ME.txt")));
        QCOMPARE(w.statusText(), QStringLiteral("Renamed README.txt to READ ME.txt."));
        const auto files = SampleFiles();
        const std::string contents = CheckedContents(Work("edit.zip"));
        QVERIFY2(contents.find("damaged") == std::string::npos, contents.c_str());
        for (const auto &[path, was] :
             {std::pair{"READ ME.txt", "README.txt"}, {"code/src/table.csv", "src/table.csv"}})
            QVERIFY2(
                contents.find(std::string(path) + ": " +
                              files.value(was).toHex().left(16).toStdString()) != std::string::npos,
                contents.c_str());
        QVERIFY(FindRow(w.view()->model(), QStringLiteral("code/src/hello.cpp")).isValid());
        // A name that is taken is refused, and the archive stays.
        QVERIFY(
            !w.renameEntry(QStringLiteral("READ ME.txt"), QStringLiteral("code/src/hello.cpp")));
        QCOMPARE(CheckedContents(Work("edit.zip")), contents);
    }

    // Test finds the damaged entry and names it; a sound archive passes.
    void testNamesTheDamagedEntry() {
        ExplorerWindow &w = Open(QStringLiteral("test.zip"));
        QVERIFY(w.testArchive());
        QCOMPARE(w.statusText(), QStringLiteral("6 files tested; no errors."));
        window_ = std::make_unique<ExplorerWindow>();
        window_->openArchive(Work("damaged.zip"));  // from problemsNameEntryAndReason
        QVERIFY(!window_->testArchive());
        const QStringList problems = window_->problems();
        QVERIFY2(problems.size() == 1 && problems[0].startsWith(QStringLiteral("bad.txt: ")),
                 qPrintable(problems.join(u'\n')));
        QCOMPARE(window_->statusText(),
                 QStringLiteral("1 damaged file found; the problems are listed below."));
    }

    // Extract Here: beside the archive for one top-level item, else into a
    // folder named after it.
    void extractHere() {
        QDir().mkpath(Work("here"));
        QFile::copy(kSample, Work("here/demo copy.zip"));
        window_ = std::make_unique<ExplorerWindow>();
        window_->openArchive(Work("here/demo copy.zip"));
        QVERIFY(window_->extractHere());
        const auto files = SampleFiles();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            QCOMPARE(Read(Work("here/demo copy/") + it.key()), it.value());
        QVERIFY(window_->statusText().contains(QStringLiteral("6 files extracted")));

        Write(Work("one/only/inner.txt"), "one\n");
        const auto made = kivtest::Run({"zip", "-qr", Work("here/one.zip").toStdString(), "only"},
                                       {}, Work("one").toStdString());
        QCOMPARE(made.exitCode, 0);
        window_->openArchive(Work("here/one.zip"));
        QVERIFY(window_->extractHere());
        QCOMPARE(Read(Work("here/only/inner.txt")), QByteArray("one\n"));
        QVERIFY(!QFileInfo::exists(Work("here/one")));
    }

    // A file that is no ZIP archive offers no job on it.
    void nothingOffersOnANonZipFile() {
        Write(Work("text.zip"), "just some text, no archive\n");
        window_ = std::make_unique<ExplorerWindow>();
        window_->openArchive(Work("text.zip"));
        for (const char *name : {"extract", "extractHere", "test", "delete", "rename", "addFiles"})
            QVERIFY2(!window_->action(name)->isEnabled(), name);
        QCOMPARE(window_->problems().size(), 1);
    }

    // A wrong password is named as such with its entry; the right one is
    // remembered while the archive stays open, and not after.
    void wrongPasswordSaysSo() {
        Write(Work("pw/a.txt"), "first secret\n");
        Write(Work("pw/b.txt"), "second secret\n");
        // The traditional cipher's check byte lets one wrong password in 256
        // through (to fail on the CRC instead): made again until "wrong" is
        // refused by its check, as zipfile sees it.
        for (int tries = 0;; ++tries) {
            QFile::remove(Work("pw.zip"));
            const auto made = kivtest::Run(
                {"zip", "-q", "-P", "right", Work("pw.zip").toStdString(), "a.txt", "b.txt"}, {},
                Work("pw").toStdString());
            QCOMPARE(made.exitCode, 0);
            const auto checked = kivtest::RunPython(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for name in ('a.txt', 'b.txt'):
    try:
        z.read(name, pwd=b'wrong')
        sys.exit(1)
    except RuntimeError:
        pass
    except Exception:
        sys.exit(1)
)",
                                                    {Work("pw.zip").toStdString()});
            if (checked.exitCode == 0)
                break;
            QVERIFY(tries < 20);
        }
        window_ = std::make_unique<ExplorerWindow>();
        window_->show();
        window_->openArchive(Work("pw.zip"));
        QString label;
        WhenShown(QStringLiteral("frmPassword"), [&](QWidget *dialog) {
            dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText("wrong");
            dialog->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
            WhenShown(QStringLiteral("wrongPasswordDialog"), [&](QWidget *retry) {
                auto *input = qobject_cast<QInputDialog *>(retry);
                label = input->labelText();
                input->setTextValue(QStringLiteral("right"));
                input->accept();
            });
        });
        QVERIFY2(window_->extractTo(Work("pw-out")), qPrintable(window_->problems().join(u' ')));
        QVERIFY2(label.contains(QStringLiteral("wrong")) && label.contains(QStringLiteral("a.txt")),
                 qPrintable(label));
        QCOMPARE(Read(Work("pw-out/a.txt")), QByteArray("first secret\n"));
        QCOMPARE(Read(Work("pw-out/b.txt")), QByteArray("second secret\n"));
        // Remembered: no question this time.
        bool askedAgain = false;
        WhenShown(QStringLiteral("frmPassword"), [&](QWidget *dialog) {
            askedAgain = true;
            dialog->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
        });
        QVERIFY(window_->extractTo(Work("pw-again")));
        QVERIFY(!askedAgain);
        QCOMPARE(Read(Work("pw-again/b.txt")), QByteArray("second secret\n"));
        // Given up: the entries are named, once each.
        window_->openArchive(Work("pw.zip"));
        QTimer giveUp;  // every question the job asks is cancelled
        connect(&giveUp, &QTimer::timeout, this, [] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (dialog && dialog->objectName() == QStringLiteral("frmPassword"))
                dialog->findChild<QPushButton *>(QStringLiteral("cmdCancel"))->click();
        });
        giveUp.start(5);
        QVERIFY(!window_->extractTo(Work("pw-none")));
        giveUp.stop();
        const QStringList problems = window_->problems();
        QVERIFY2(problems.size() == 2 && problems[0].startsWith(QStringLiteral("a.txt: ")) &&
                     problems[1].startsWith(QStringLiteral("b.txt: ")),
                 qPrintable(problems.join(u'\n')));
    }

    // A German run shows none of our English texts: the window with an
    // archive open, its menus, and each of its dialogs opened and walked.
    // The same walk in English finds them (so the walk sees the texts).
    void germanRunShowsNoEnglish() {
        const EnglishTexts english = ReadEnglishTexts();
        QCOMPARE(english.unfinished, 0);
        Write(Work("de/a.txt"), "geheim\n");
        QFile::remove(Work("de.zip"));
        const auto made = kivtest::Run({"7zz", "a", "-tzip", "-mem=AES256", "-pright", "-bso0",
                                        Work("de.zip").toStdString(), "a.txt"},
                                       {}, Work("de").toStdString());
        QCOMPARE(made.exitCode, 0);
        QMap<QString, QStringList> found;  // by language
        for (const QString &language : {QStringLiteral("en"), QStringLiteral("de")}) {
            QTranslator german;
            if (language == u"de") {
                QVERIFY(german.load(QStringLiteral(":/i18n/explorer_de.qm")));
                QCoreApplication::installTranslator(&german);
            }
            QStringList &texts = found[language];
            ExplorerWindow &w = Open(QStringLiteral("walk.zip"));
            CollectTexts(&w, texts);
            w.view()->clearSelection();
            Select(w.view(), QStringLiteral("README.txt"));
            auto walk = [&](const QString &name) {
                WhenShown(name, [&texts](QWidget *dialog) {
                    CollectTexts(dialog, texts);
                    qobject_cast<QDialog *>(dialog)->reject();
                });
            };
            // Dialogs a menu opens (Qt's file dialogs: their titles).
            QMenu *help = w.menuBar()->actions().constLast()->menu();
            QAction *newArchive = nullptr;
            for (QAction *action : w.findChildren<QAction *>())
                if (action->shortcut() == QKeySequence(QKeySequence::New))
                    newArchive = action;
            const QList<std::pair<QString, QAction *>> opened = {
                {QStringLiteral("confirmDelete"), w.action("delete")},
                {QString(), w.action("rename")},
                {QStringLiteral("propertiesDialog"), w.action("properties")},
                {QStringLiteral("newArchiveDialog"), newArchive},
                {QString(), help->actions().constFirst()},
                {QStringLiteral("QFileDialog"), w.action("extract")},
                {QStringLiteral("QFileDialog"), w.action("addFiles")},
            };
            for (const auto &[name, action] : opened) {
                QVERIFY2(action, qPrintable(name));
                bool shown = false;
                WhenShown(name, [&](QWidget *dialog) {
                    shown = true;
                    CollectTexts(dialog, texts);
                    qobject_cast<QDialog *>(dialog)->reject();
                });
                action->trigger();
                QTRY_VERIFY2(shown, qPrintable(action->text()));
            }
            // The question about an existing file, and the control's own
            // two dialogs.
            KivZip::Entry entry;
            entry.index = 0;
            entry.size = 1234567;
            entry.modified = QDateTime::currentDateTime();
            Write(Work("walk-existing/report.txt"), "old\n");
            {
                explorer::OverwriteDialog question(Work("walk-existing/report.txt"), entry);
                question.show();
                QVERIFY(QTest::qWaitForWindowExposed(&question));
                CollectTexts(&question, texts);
                question.grab().save(kShots + QStringLiteral("/overwrite-question-") + language +
                                     QStringLiteral(".png"));
            }
            walk(QStringLiteral("frmOverwrite"));
            kiv::DefaultDialogFactory().NewOverwriteDialog()->Ask(&w);
            // A wrong password: the control's question, then ours.
            w.openArchive(Work("de.zip"));
            WhenShown(QStringLiteral("frmPassword"), [&](QWidget *dialog) {
                CollectTexts(dialog, texts);
                dialog->findChild<QLineEdit *>(QStringLiteral("txtPassword"))->setText("wrong");
                dialog->findChild<QPushButton *>(QStringLiteral("cmdOK"))->click();
                walk(QStringLiteral("wrongPasswordDialog"));
            });
            w.extractTo(Work("walk-out-") + language);
            CollectTexts(&w, texts);  // the status line and the problems after it
            if (language == u"de")
                QCoreApplication::removeTranslator(&german);
            window_.reset();
        }
        const QStringList inEnglish = Matching(found.value("en"), english);
        QVERIFY2(inEnglish.size() > 40, qPrintable(inEnglish.join(u'\n')));
        const QStringList leaks = Matching(found.value("de"), english);
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u'\n')));
    }

    // --help prints instead of opening "--help"; a missing archive neither
    // blocks a screenshot nor counts as a listing.
    void commandLine() {
        QProcess help;
        help.start(QStringLiteral(KIVZIP_TEST_EXPLORER), {QStringLiteral("--help")});
        QVERIFY(help.waitForFinished(20000));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.readAllStandardOutput().contains("--screenshot"));
        // The German translation, from the user's language.
        QProcess german;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
        german.setProcessEnvironment(env);
        german.start(QStringLiteral(KIVZIP_TEST_EXPLORER), {QStringLiteral("--help")});
        QVERIFY(german.waitForFinished(20000));
        QVERIFY(QString::fromUtf8(german.readAllStandardOutput())
                    .contains(QStringLiteral("Zeigt, entpackt und erstellt ZIP-Archive.")));

        QProcess shot;
        const QString picture = kShots + QStringLiteral("/missing-archive.png");
        QFile::remove(picture);
        shot.start(QStringLiteral(KIVZIP_TEST_EXPLORER),
                   {QStringLiteral("--screenshot"), picture, Work("no-such.zip")});
        QVERIFY2(shot.waitForFinished(20000), "blocked by a missing archive");
        QCOMPARE(shot.exitCode(), 2);
        QVERIFY(QFileInfo::exists(picture));
    }
};

QTEST_MAIN(ExplorerTest)
#include "explorer_test.moc"
