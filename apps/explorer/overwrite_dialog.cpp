/*
 * Asks what to do with a file on disk that an extraction would replace, and keeps the reply until
 * the caller fetches it. The constructor shows both files' details, proposes a name from freeName
 * and wires the controls; from then on each edit of the name goes through checkName, which decides
 * whether Rename can be pressed. Overwrite, Skip and Rename end in finish, which fills answer_
 * before it closes the dialog. Cancel leaves answer_ untouched, so the defaults of OverwriteAnswer
 * stand.
 */
#include "overwrite_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace explorer {
namespace {

// The plural form takes an int; the cast loses nothing because only sizes below 1024 reach it.
QString SizeText(qint64 bytes) {
    // Exact below a KiB, where units say nothing; in units above.
    if (bytes < 1024)
        return OverwriteDialog::tr("%Ln byte(s)", nullptr, int(bytes));
    return QLocale().formattedDataSize(bytes);
}

QString DateText(const QDateTime &when) {
    // An invalid date would format as an empty text and leave the cell blank.
    if (!when.isValid())
        return OverwriteDialog::tr("unknown");
    return QLocale().toString(when.toLocalTime(), QLocale::ShortFormat);
}

// A file name the user may give: one name, no folder in it.
bool IsPlainName(const QString &name) {
    // "." and ".." name folders, a slash would lead into another folder, and a NUL would end the
    // path early in system calls.
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

}  // namespace

// Counts up from 2, the existing file being the first, until nothing of that name is found. With
// "a (2).tar.gz" taken as well, "a.tar.gz" gives "a (3).tar.gz". The result is the bare name,
// without its folder.
QString OverwriteDialog::freeName(const QString &existing) {
    const QFileInfo info(existing);
    const QDir folder = info.absoluteDir();
    // The number goes before the whole suffix ("a (2).tar.gz"), and a name
    // starting with a dot keeps it (".profile (2)").
    const QString name = info.fileName();
    // The search starts at the second character, so a leading dot is never the split point:
    // "a.tar.gz" splits at 1 into "a" and ".tar.gz", while ".profile" gives -1 and has no suffix.
    const qsizetype dot = name.indexOf(u'.', 1);
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString suffix = dot < 0 ? QString() : name.mid(dot);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
        // exists() follows links and is false for one whose target is gone, so the link itself is
        // tested too; otherwise its name would pass as free.
        if (!QFileInfo(folder.filePath(candidate)).exists() &&
            !QFileInfo(folder.filePath(candidate)).isSymLink())
            return candidate;
    }
}

OverwriteDialog::OverwriteDialog(const QString &existing, const KivZip::Entry &entry,
                                 QWidget *parent)
    : QDialog(parent), folder_(QFileInfo(existing).absolutePath()) {
    setObjectName(QStringLiteral("overwriteDialog"));
    setWindowTitle(tr("File Exists"));
    const QFileInfo disk(existing);

    auto *icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    // The label shows rich text, so both values are escaped: a name with "<b>" in it would
    // otherwise act as markup. They go into one arg() call, which keeps a "%2" inside the file
    // name from being taken for the folder's place.
    auto *question = new QLabel(tr("<b>%1</b> already exists in %2. Replace it with the file "
                                   "from the archive?")
                                    .arg(disk.fileName().toHtmlEscaped(),
                                         QDir::toNativeSeparators(folder_).toHtmlEscaped()),
                                this);
    question->setObjectName(QStringLiteral("question"));
    question->setWordWrap(true);
    question->setTextFormat(Qt::RichText);

    // The two files side by side; the newer one is marked.
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Size"), this), 0, 1);
    grid->addWidget(new QLabel(tr("Modified"), this), 0, 2);
    const QDateTime diskTime = disk.lastModified();
    const bool known = entry.index >= 0;
    auto row = [&](int at, const QString &title, const QString &size, const QString &date,
                   bool newer, const char *name) {
        auto *label = new QLabel(title, this);
        auto *sizeLabel = new QLabel(size, this);
        auto *dateLabel = new QLabel(newer ? tr("%1 (newer)").arg(date) : date, this);
        sizeLabel->setObjectName(QLatin1String(name) + QStringLiteral("Size"));
        dateLabel->setObjectName(QLatin1String(name) + QStringLiteral("Date"));
        grid->addWidget(label, at, 0);
        grid->addWidget(sizeLabel, at, 1);
        grid->addWidget(dateLabel, at, 2);
    };
    // Positive when the entry is newer: 12:00:00 on disk and 12:00:05 in the archive give 5, which
    // marks the entry's row. When the entry or its time is unknown the difference is 0 and neither
    // row is marked.
    const qint64 diff = known && entry.modified.isValid() ? diskTime.secsTo(entry.modified) : 0;
    // DOS times step by two seconds: closer than that is the same time.
    row(1, tr("Existing file:"), SizeText(disk.size()), DateText(diskTime), diff < -2, "existing");
    row(2, tr("From the archive:"), known ? SizeText(entry.size) : tr("unknown"),
        known ? DateText(entry.modified) : tr("unknown"), diff > 2, "entry");
    grid->setColumnStretch(2, 1);

    auto *nameLabel = new QLabel(tr("New &name:"), this);
    newName_ = new QLineEdit(freeName(existing), this);
    newName_->setObjectName(QStringLiteral("newName"));
    nameLabel->setBuddy(newName_);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(newName_, 1);

    forAll_ = new QCheckBox(tr("Do the same for &every remaining file"), this);
    forAll_->setObjectName(QStringLiteral("forAll"));

    // An auto-default button becomes the default when it gets the focus; with that switched off,
    // Skip stays the default wherever the focus goes.
    auto button = [this](const QString &text, const char *name) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    QPushButton *overwrite = button(tr("&Overwrite"), "overwrite");
    QPushButton *skip = button(tr("&Skip"), "skip");
    rename_ = button(tr("&Rename"), "rename");
    QPushButton *cancel = button(tr("Cancel"), "cancel");
    skip->setDefault(true);  // keeping a file loses nothing
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {overwrite, skip, rename_, cancel}) buttons->addWidget(b);

    auto *top = new QHBoxLayout;
    top->addWidget(icon);
    top->addWidget(question, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(grid);
    layout->addLayout(nameRow);
    layout->addWidget(forAll_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    connect(overwrite, &QPushButton::clicked, this,
            [this] { finish(OverwriteAnswer::Choice::Overwrite); });
    connect(skip, &QPushButton::clicked, this, [this] { finish(OverwriteAnswer::Choice::Skip); });
    connect(rename_, &QPushButton::clicked, this,
            [this] { finish(OverwriteAnswer::Choice::Rename); });
    // Escape reaches reject() too, so it gives the same answer as this button: Cancel, for one
    // file only.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(newName_, &QLineEdit::textChanged, this, &OverwriteDialog::checkName);
    // Enter in the name field renames, the one thing typing there is for.
    connect(newName_, &QLineEdit::returnPressed, rename_, &QPushButton::click);
    // The proposed name was set before textChanged was connected, so the first check has to be
    // made by hand.
    checkName();
    skip->setFocus();
}

void OverwriteDialog::checkName() {
    // A taken name would only bring the same question again.
    const QString name = newName_->text();
    // The plain-name test comes first, so a name with a folder in it is not looked up on disk. The
    // rest is the test freeName makes, dangling links included.
    const bool free = IsPlainName(name) && !QFileInfo(QDir(folder_).filePath(name)).exists() &&
                      !QFileInfo(QDir(folder_).filePath(name)).isSymLink();
    rename_->setEnabled(free);
    newName_->setToolTip(free || name.isEmpty() ? QString()
                         : IsPlainName(name)    ? tr("A file of that name exists too.")
                                                : tr("A name without a folder, please."));
}

// The answer has to be complete before accept(), which ends the dialog and lets the caller read
// it. The edited name is passed on for Rename only; for the other choices it stays empty.
void OverwriteDialog::finish(OverwriteAnswer::Choice choice) {
    answer_.choice = choice;
    answer_.forAll = forAll_->isChecked();
    answer_.newName = choice == OverwriteAnswer::Choice::Rename ? newName_->text() : QString();
    accept();
}

}  // namespace explorer
