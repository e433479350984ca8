/*
 * Gathers what is needed to create a ZIP archive or add to one, and turns it into a path, a list
 * of files and KivZip options. It writes no archive; the one thing it makes on disk is the target
 * folder, in accept(). The widgets themselves hold the choices, and only named_ is kept beside
 * them, to end the automatic naming. Edits lead to update(), which checks the whole form anew,
 * shows one message and decides whether Create is enabled. Files from the constructor, the
 * choosers and drops all go through addPaths().
 */
#include "new_archive_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "properties_dialog.h"
#include "writer_methods.h"

namespace explorer {
namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kDefaultLevel = 6;

// Null data and data with only remote URLs both give an empty list, which the two drag handlers
// treat as nothing to take.
QStringList LocalFiles(const QMimeData *data) {
    QStringList paths;
    if (data == nullptr)
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

// The name an archive of these files gets: one file's or folder's own name,
// else their folder's.
QString NameFor(const QStringList &paths) {
    if (paths.isEmpty())
        return {};
    const QFileInfo first(paths.first());
    // A folder keeps its whole name, so "v1.2" stays "v1.2". A file loses only its last suffix, so
    // "notes.tar.gz" gives "notes.tar". isDir() asks the disk, so a path that does not exist is
    // named like a file.
    if (paths.size() == 1)
        return first.isDir() ? first.fileName() : first.completeBaseName();
    // With several paths only the first one counts: /home/docs/a.txt and /srv/b.txt give "docs".
    return first.absoluteDir().dirName();
}

QString ParentOf(const QString &path) {
    return QFileInfo(path).absoluteDir().absolutePath();
}

}  // namespace

// The order matters: the widgets are made, then connected, and only then filled through
// addPaths(), because that calls update(), which reads widgets from all over the form and would
// meet null pointers any earlier.
NewArchiveDialog::NewArchiveDialog(const QString &folder, const QStringList &paths, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("newArchiveDialog"));
    setWindowTitle(tr("New Archive"));
    // Without this Qt sends the dialog no drag events, and the two handlers at the end would not
    // run.
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);

    auto *where = new QFormLayout;
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("archiveName"));
    where->addRow(tr("&Name:"), name_);
    auto *folderRow = new QHBoxLayout;
    folder_ = new QLineEdit(QDir::toNativeSeparators(folder), this);
    folder_->setObjectName(QStringLiteral("archiveFolder"));
    auto *browse = new QPushButton(tr("&Browse…"), this);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse);
    // addRow() with a text and a layout sets no buddy, so the label is made by hand to let its Alt
    // shortcut reach the line edit. The level row does the same for its slider.
    auto *folderLabel = new QLabel(tr("&Location:"), this);
    folderLabel->setBuddy(folder_);
    where->addRow(folderLabel, folderRow);

    method_ = new QComboBox(this);
    method_->setObjectName(QStringLiteral("method"));
    // Each entry carries the method's id as its data, and options() and update() read that id, not
    // the position or the text. The first entry is the one selected at the start.
    for (const WriterMethod &method : WriterMethods()) method_->addItem(method.name, method.id);
    where->addRow(tr("&Method:"), method_);
    auto *levelRow = new QHBoxLayout;
    level_ = new QSlider(Qt::Horizontal, this);
    level_->setObjectName(QStringLiteral("level"));
    level_->setRange(1, 9);
    level_->setValue(kDefaultLevel);
    level_->setPageStep(1);
    level_->setTickPosition(QSlider::TicksBelow);
    levelText_ = new QLabel(this);
    // Reserves room for the text of level 9, so that the slider beside it keeps its width when a
    // shorter text is shown.
    levelText_->setMinimumWidth(fontMetrics().horizontalAdvance(tr("9 (smallest)")) + 8);
    levelRow->addWidget(level_, 1);
    levelRow->addWidget(levelText_);
    auto *levelLabel = new QLabel(tr("Le&vel:"), this);
    levelLabel->setBuddy(level_);
    where->addRow(levelLabel, levelRow);
    layout->addLayout(where);

    encrypt_ = new QGroupBox(tr("&Encrypt with a password"), this);
    encrypt_->setObjectName(QStringLiteral("encrypt"));
    // While unchecked, the box disables the fields in it but keeps their text, which is why
    // options() and update() ask isChecked() before they use the password.
    encrypt_->setCheckable(true);
    encrypt_->setChecked(false);
    auto *secret = new QFormLayout(encrypt_);
    password_ = new QLineEdit(encrypt_);
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    repeat_ = new QLineEdit(encrypt_);
    repeat_->setObjectName(QStringLiteral("repeatPassword"));
    repeat_->setEchoMode(QLineEdit::Password);
    cipher_ = new QComboBox(encrypt_);
    cipher_->setObjectName(QStringLiteral("cipher"));
    // AES-256 is selected at the start because it is added first. The enumerator is stored as an
    // int and cast back where it is read.
    for (KivZip::Encryption cipher : {KivZip::Encryption::Aes256, KivZip::Encryption::Aes192,
                                      KivZip::Encryption::Aes128, KivZip::Encryption::Traditional})
        cipher_->addItem(PropertiesDialog::cipherName(cipher), int(cipher));
    cipherNote_ = new QLabel(encrypt_);
    cipherNote_->setObjectName(QStringLiteral("cipherNote"));
    cipherNote_->setWordWrap(true);
    secret->addRow(tr("&Password:"), password_);
    secret->addRow(tr("&Repeat:"), repeat_);
    secret->addRow(tr("&Cipher:"), cipher_);
    secret->addRow(cipherNote_);
    layout->addWidget(encrypt_);

    auto *splitRow = new QHBoxLayout;
    split_ = new QCheckBox(tr("&Split into parts of"), this);
    split_->setObjectName(QStringLiteral("split"));
    splitSize_ = new QSpinBox(this);
    splitSize_->setObjectName(QStringLiteral("splitSize"));
    splitSize_->setRange(1, 1024 * 1024);
    splitSize_->setValue(100);
    splitSize_->setSuffix(tr(" MiB"));
    splitSize_->setGroupSeparatorShown(true);
    splitRow->addWidget(split_);
    splitRow->addWidget(splitSize_);
    splitRow->addStretch(1);
    layout->addLayout(splitRow);

    auto *filesLabel = new QLabel(tr("&Files and folders (drop them here):"), this);
    layout->addWidget(filesLabel);
    auto *filesRow = new QHBoxLayout;
    files_ = new QListWidget(this);
    files_->setObjectName(QStringLiteral("files"));
    files_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    filesLabel->setBuddy(files_);
    auto *fileButtons = new QVBoxLayout;
    auto *addFiles = new QPushButton(tr("Add F&iles…"), this);
    auto *addFolder = new QPushButton(tr("Add F&older…"), this);
    remove_ = new QPushButton(tr("Remo&ve"), this);
    fileButtons->addWidget(addFiles);
    fileButtons->addWidget(addFolder);
    fileButtons->addWidget(remove_);
    fileButtons->addStretch(1);
    filesRow->addWidget(files_, 1);
    filesRow->addLayout(fileButtons);
    layout->addLayout(filesRow, 1);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    create_ = buttons->button(QDialogButtonBox::Ok);
    create_->setText(tr("C&reate"));
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &NewArchiveDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, &NewArchiveDialog::chooseFolder);
    connect(addFiles, &QPushButton::clicked, this, &NewArchiveDialog::chooseFiles);
    connect(addFolder, &QPushButton::clicked, this, &NewArchiveDialog::chooseFolderToAdd);
    // Deleting an item also takes it out of its list. update() has to follow, since the files left
    // may settle a problem or raise one, such as an empty list.
    connect(remove_, &QPushButton::clicked, this, [this] {
        qDeleteAll(files_->selectedItems());
        update();
    });
    // textEdited comes from the user's typing, not from setText(). The names set by addPaths()
    // therefore leave named_ false, and the first edit by the user ends them.
    connect(name_, &QLineEdit::textEdited, this, [this] { named_ = true; });
    // textChanged, unlike textEdited above, also reports text set by the code, such as a folder
    // picked through Browse.
    for (QLineEdit *edit : {name_, folder_, password_, repeat_})
        connect(edit, &QLineEdit::textChanged, this, &NewArchiveDialog::update);
    for (QComboBox *box : {method_, cipher_})
        connect(box, &QComboBox::currentIndexChanged, this, &NewArchiveDialog::update);
    connect(level_, &QSlider::valueChanged, this, &NewArchiveDialog::update);
    connect(encrypt_, &QGroupBox::toggled, this, &NewArchiveDialog::update);
    connect(split_, &QCheckBox::toggled, this, &NewArchiveDialog::update);
    connect(files_, &QListWidget::itemSelectionChanged, this, &NewArchiveDialog::update);

    addPaths(paths);
    if (name_->text().isEmpty())
        name_->setText(tr("Archive") + QStringLiteral(".zip"));
    update();
    resize(560, 600);
    name_->setFocus();
    // The name without its suffix, ready to be typed over.
    name_->setSelection(0, int(QFileInfo(name_->text()).completeBaseName().size()));
}

NewArchiveDialog::~NewArchiveDialog() {
    // The password typed goes with the dialog, overwritten.
    for (QLineEdit *edit : {password_, repeat_}) {
        QString text = edit->text();
        text.fill(QChar(0));
        edit->setText(text);
        edit->clear();
    }
}

// Builds the path from the fields as they stand; the checks are in update(). "docs" becomes
// "docs.zip", while "Docs.ZIP" is kept. A relative location is resolved against the current
// directory.
QString NewArchiveDialog::archivePath() const {
    QString name = name_->text().trimmed();
    if (!name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive))
        name += QStringLiteral(".zip");
    return QDir(QDir::fromNativeSeparators(folder_->text().trimmed())).absoluteFilePath(name);
}

// Reads the item data, not the visible text, which has the platform's own separators.
QStringList NewArchiveDialog::paths() const {
    QStringList out;
    for (int i = 0; i < files_->count(); ++i)
        out.append(files_->item(i)->data(Qt::UserRole).toString());
    return out;
}

// The level is passed on even when update() has disabled its slider. The password, cipher and part
// size are set only if their boxes are checked; otherwise the defaults of AddOptions stand.
KivZip::AddOptions NewArchiveDialog::options() const {
    KivZip::AddOptions options;
    options.methodId = method_->currentData().toInt();
    options.level = level_->value();
    if (encrypt_->isChecked()) {
        options.password = password_->text();
        options.encryption = KivZip::Encryption(cipher_->currentData().toInt());
    }
    // The product needs 64 bits: 100 MiB is 104,857,600 bytes, but 4096 MiB is already
    // 4,294,967,296.
    if (split_->isChecked())
        options.splitSize = qint64(splitSize_->value()) * kMiB;
    return options;
}

void NewArchiveDialog::addPaths(const QStringList &paths) {
    const QStringList known = this->paths();
    for (const QString &path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (known.contains(absolute))
            continue;
        auto *item = new QListWidgetItem(QDir::toNativeSeparators(absolute), files_);
        item->setData(Qt::UserRole, absolute);
        item->setIcon(style()->standardIcon(QFileInfo(absolute).isDir() ? QStyle::SP_DirIcon
                                                                        : QStyle::SP_FileIcon));
    }
    // The name comes from the whole list, not just the new paths: docs/a.txt alone gives "a.zip",
    // and adding docs/b.txt makes it "docs.zip". A call without paths, as after a cancelled
    // chooser, leaves the name alone.
    if (!named_ && !paths.isEmpty())
        name_->setText(NameFor(this->paths()) + QStringLiteral(".zip"));
    update();
}

void NewArchiveDialog::chooseFolder() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Location of the Archive"), QDir::fromNativeSeparators(folder_->text()));
    if (!folder.isEmpty())
        folder_->setText(QDir::toNativeSeparators(folder));
}

void NewArchiveDialog::chooseFiles() {
    addPaths(QFileDialog::getOpenFileNames(this, tr("Add Files"),
                                           QDir::fromNativeSeparators(folder_->text())));
}

void NewArchiveDialog::chooseFolderToAdd() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Add Folder"), QDir::fromNativeSeparators(folder_->text()));
    if (!folder.isEmpty())
        addPaths({folder});
}

// Hides QWidget::update(), so a plain update() in this class runs these checks and does not ask
// for a repaint. It changes labels and enabled states but no field's value, so it does not set
// itself off again.
void NewArchiveDialog::update() {
    const bool stored = method_->currentData().toInt() == 0;
    level_->setEnabled(!stored);
    const int level = level_->value();
    // The tests run upwards, so each needs only its upper bound: 2 and 3 are fast, 4 to 6 normal,
    // 7 and 8 good, and 9 is what remains.
    levelText_->setText(stored       ? tr("(none)")
                        : level <= 1 ? tr("%1 (fastest)").arg(level)
                        : level <= 3 ? tr("%1 (fast)").arg(level)
                        : level <= 6 ? tr("%1 (normal)").arg(level)
                        : level <= 8 ? tr("%1 (good)").arg(level)
                                     : tr("%1 (smallest)").arg(level));
    const auto cipher = KivZip::Encryption(cipher_->currentData().toInt());
    cipherNote_->setText(
        cipher == KivZip::Encryption::Traditional
            ? tr("The traditional cipher is weak: anyone determined can read the files. Choose "
                 "it only for readers that lack AES. The names of the files stay readable.")
            : tr("Some readers, among them older programs and the ZIP support built into some "
                 "systems, lack AES and cannot open these files. The names of the files stay "
                 "readable."));
    splitSize_->setEnabled(split_->isChecked());
    remove_->setEnabled(!files_->selectedItems().isEmpty());

    // The first test that fails gives the message, so their order is the order of importance. With
    // a password typed and Repeat still empty, the test for differing passwords is passed over and
    // the request to repeat it is shown.
    QString problem;
    const QStringList chosen = paths();
    const bool exists = QFileInfo::exists(archivePath());
    if (name_->text().trimmed().isEmpty())
        problem = tr("The archive needs a name.");
    else if (QFileInfo(name_->text().trimmed()).fileName() != name_->text().trimmed())
        problem = tr("The name cannot hold a folder; choose the folder under Location.");
    else if (encrypt_->isChecked() && password_->text().isEmpty())
        problem = tr("Enter the password twice.");
    else if (encrypt_->isChecked() && !repeat_->text().isEmpty() &&
             password_->text() != repeat_->text())
        problem = tr("The passwords differ.");
    else if (encrypt_->isChecked() && password_->text() != repeat_->text())
        problem = tr("Enter the password again under Repeat.");
    else if (split_->isChecked() && exists)
        problem = tr("An archive of this name exists; a split archive can only be a new one.");
    else if (split_->isChecked() &&
             std::any_of(chosen.cbegin(), chosen.cend(), [&](const QString &path) {
                 // any_of() does not call this for an empty list, so first() is not reached when
                 // no file is chosen.
                 return ParentOf(path) != ParentOf(chosen.first());
             }))
        problem =
            tr("A split archive is written in one go: its files and folders must come "
               "from one folder.");
    else if (chosen.isEmpty())
        problem = tr("Add the files and folders to put in the archive.");
    // Settled before the note below is set, because that note uses the same label but must leave
    // Create enabled.
    const bool ok = problem.isEmpty();
    if (ok && exists)
        problem = tr("An archive of this name exists: the files are added to it.");
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
    create_->setEnabled(ok);
}

// Checks the form again before closing, since the disk may have changed after the last edit: an
// archive of the same name may have appeared while splitting is on. If the folder cannot be made,
// the dialog stays open and says so.
void NewArchiveDialog::accept() {
    update();
    if (!create_->isEnabled())
        return;
    const QString folder = QFileInfo(archivePath()).absolutePath();
    if (!QDir().mkpath(folder)) {
        problem_->setText(
            tr("The folder %1 cannot be made.").arg(QDir::toNativeSeparators(folder)));
        // update() hides the label when it has nothing to report, so it must be shown again.
        problem_->show();
        return;
    }
    QDialog::accept();
}

// Qt delivers a drop only if the drag was accepted, so data without a local file is turned down
// here.
void NewArchiveDialog::dragEnterEvent(QDragEnterEvent *event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void NewArchiveDialog::dropEvent(QDropEvent *event) {
    const QStringList paths = LocalFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    addPaths(paths);
}

}  // namespace explorer
