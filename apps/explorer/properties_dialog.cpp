/*
 * Adds up an archive's entries and shows the totals next to an editor for the archive's comment.
 * Summarize makes one pass over the entries, and the constructor turns its result into rows of
 * selectable text through addRow. The dialog itself writes nothing: the caller asks commentChanged
 * and comment for what the user typed. original_ holds the comment as it was passed in, for that
 * comparison.
 */
#include "properties_dialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace explorer {

// Only files count towards the sizes, methods and ciphers. A single entry "a/b/c.txt" gives one
// file and the two folders "a/b" and "a".
ArchiveSummary Summarize(const QList<KivZip::Entry> &entries) {
    ArchiveSummary summary;
    QSet<QString> folders;
    for (const KivZip::Entry &entry : entries) {
        QString path = entry.path;
        // A stored folder may end in a slash, while the folders cut out of paths below do not.
        // Dropping it makes "docs/" and the "docs" of "docs/a.txt" one member of the set. A path
        // of nothing but slashes becomes empty and is not counted.
        if (entry.isDir) {
            while (path.endsWith(u'/')) path.chop(1);
            if (!path.isEmpty())
                folders.insert(path);
        } else {
            ++summary.files;
            summary.size += entry.size;
            summary.packed += entry.packedSize;
            ++summary.methods[entry.method];
            if (entry.encrypted)
                ++summary.ciphers[entry.encryption];
        }
        // The folders a path implies, also where no entry of their own is stored.
        for (qsizetype slash = path.lastIndexOf(u'/'); slash > 0;
             slash = path.lastIndexOf(u'/', slash - 1)) {
            const QString folder = path.left(slash);
            // A folder in the set has its parents there already, because the pass that inserted it
            // went on up to the top or to a known folder. So the walk can stop here, which keeps
            // many files in one deep folder cheap.
            if (folders.contains(folder))
                break;
            folders.insert(folder);
        }
    }
    summary.folders = int(folders.size());
    return summary;
}

namespace {

// "512 bytes", or "30.7 KiB (31,483 bytes)" in the user's locale.
QString SizeText(qint64 bytes) {
    const QLocale locale;
    // Below 1024 the count fits the int that the plural form takes, and a second figure in
    // brackets would only repeat it.
    if (bytes < 1024)
        return PropertiesDialog::tr("%Ln byte(s)", nullptr, int(bytes));
    return PropertiesDialog::tr("%1 (%2 bytes)")
        .arg(locale.formattedDataSize(bytes), locale.toString(bytes));
}

}  // namespace

// None leaves the switch and shares the last return with a value outside the enumeration. Without
// a default label, a compiler that checks for unhandled enumerators can point here when a cipher
// is added.
QString PropertiesDialog::cipherName(KivZip::Encryption encryption) {
    switch (encryption) {
        case KivZip::Encryption::Aes256:
            return tr("AES-256");
        case KivZip::Encryption::Aes192:
            return tr("AES-192");
        case KivZip::Encryption::Aes128:
            return tr("AES-128");
        case KivZip::Encryption::Traditional:
            return tr("traditional cipher (weak)");
        case KivZip::Encryption::Strong:
            return tr("strong encryption (AES or 3DES)");
        case KivZip::Encryption::Unsupported:
            return tr("a cipher this program cannot open");
        case KivZip::Encryption::None:
            break;
    }
    return tr("none");
}

PropertiesDialog::PropertiesDialog(const QString &archive, const QList<KivZip::Entry> &entries,
                                   const QString &comment, bool writable, QWidget *parent)
    : QDialog(parent), original_(comment) {
    setObjectName(QStringLiteral("propertiesDialog"));
    const QFileInfo file(archive);
    setWindowTitle(tr("Properties of %1").arg(file.fileName()));
    const ArchiveSummary summary = Summarize(entries);
    const QLocale locale;

    auto *layout = new QVBoxLayout(this);
    form_ = new QFormLayout;
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form_);
    addRow(tr("Name:"), file.fileName(), "nameValue");
    addRow(tr("Folder:"), QDir::toNativeSeparators(file.absolutePath()), "folderValue");
    addRow(tr("Archive size:"), SizeText(file.size()), "archiveSizeValue");
    addRow(tr("Modified:"), locale.toString(file.lastModified(), QLocale::LongFormat),
           "modifiedValue");
    // A translated text can carry one plural number, so files and folders are two texts joined
    // afterwards.
    addRow(tr("Contents:"),
           tr("%Ln file(s)", nullptr, summary.files) + QStringLiteral(", ") +
               tr("%Ln folder(s)", nullptr, summary.folders),
           "contentsValue");
    addRow(tr("Unpacked size:"), SizeText(summary.size), "sizeValue");
    addRow(tr("Packed size:"), SizeText(summary.packed), "packedValue");
    // An archive of empty files or folders only has size 0, which cannot be divided by. 1000 bytes
    // packed to 250 show 75.0%; 100 bytes packed to 112 show a negative -12.0%.
    if (summary.size > 0)
        addRow(tr("Space saved:"),
               QStringLiteral("%1%").arg(locale.toString(
                   100.0 - double(summary.packed) * 100.0 / double(summary.size), 'f', 1)),
               "ratioValue");

    QStringList methods;
    for (auto it = summary.methods.cbegin(); it != summary.methods.cend(); ++it)
        methods.append(tr("%1 (%Ln file(s))", nullptr, it.value()).arg(it.key()));
    addRow(tr("Methods:"), methods.isEmpty() ? tr("none") : methods.join(QStringLiteral(", ")),
           "methodsValue");

    QStringList ciphers;
    // The sum over the ciphers tells whether plain files remain. With 10 files, 4 of them AES-256,
    // the row reads AES-256 for 4 and not encrypted for 6; when every file is encrypted the second
    // part is left out.
    int encrypted = 0;
    for (auto it = summary.ciphers.cbegin(); it != summary.ciphers.cend(); ++it) {
        ciphers.append(tr("%1 (%Ln file(s))", nullptr, it.value()).arg(cipherName(it.key())));
        encrypted += it.value();
    }
    if (ciphers.isEmpty())
        ciphers.append(tr("none"));
    else if (encrypted < summary.files)
        ciphers.append(tr("not encrypted (%Ln file(s))", nullptr, summary.files - encrypted));
    addRow(tr("Encryption:"), ciphers.join(QStringLiteral(", ")), "encryptionValue");

    auto *commentLabel = new QLabel(tr("&Comment:"), this);
    layout->addWidget(commentLabel);
    comment_ = new QPlainTextEdit(comment, this);
    comment_->setObjectName(QStringLiteral("comment"));
    comment_->setReadOnly(!writable);
    // Tab moves on to the buttons instead of putting a tab into the comment.
    comment_->setTabChangesFocus(true);
    commentLabel->setBuddy(comment_);
    layout->addWidget(comment_, 1);
    if (!writable) {
        auto *note = new QLabel(tr("The archive cannot be written, so its comment stays."), this);
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    // Close has the reject role, so a read-only dialog cannot end as accepted.
    auto *buttons = new QDialogButtonBox(
        writable ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(520, 460);
}

// form_ must exist before the first call. The object name is set on the value's label, not on its
// caption.
void PropertiesDialog::addRow(const QString &label, const QString &value, const char *name) {
    auto *text = new QLabel(value, this);
    text->setObjectName(QLatin1String(name));
    text->setTextFormat(Qt::PlainText);  // names are no markup
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    form_->addRow(label, text);
}

QString PropertiesDialog::comment() const {
    return comment_->toPlainText();
}

// A read-only editor never reports a change, whatever the two texts hold, so a caller that asks
// here first does not try to save into an archive it cannot write.
bool PropertiesDialog::commentChanged() const {
    return !comment_->isReadOnly() && comment() != original_;
}

}  // namespace explorer
