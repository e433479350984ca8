#pragma once
// The archive's properties: what it holds (files, folders, sizes, the
// methods and ciphers of its entries) and its comment, which the user may
// edit; the window saves a changed comment through the core's job.
#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include "kivzip/archive.h"

class QFormLayout;
class QPlainTextEdit;

namespace explorer {

// What the entries of an archive add up to.
struct ArchiveSummary {
    int files = 0;
    int folders = 0;  // stored folder entries and the folders paths imply
    qint64 size = 0;
    qint64 packed = 0;
    QMap<QString, int> methods;             // files by method name
    QMap<KivZip::Encryption, int> ciphers;  // encrypted files by cipher
};

ArchiveSummary Summarize(const QList<KivZip::Entry> &entries);

class PropertiesDialog : public QDialog {
    Q_OBJECT

  public:
    // archive: the file's path; writable: whether the comment may change.
    PropertiesDialog(const QString &archive, const QList<KivZip::Entry> &entries,
                     const QString &comment, bool writable, QWidget *parent = nullptr);

    QString comment() const;
    bool commentChanged() const;

    // The name of a cipher for people ("AES-256").
    static QString cipherName(KivZip::Encryption encryption);

  private:
    void addRow(const QString &label, const QString &value, const char *name);

    QString original_;
    QPlainTextEdit *comment_ = nullptr;
    QFormLayout *form_ = nullptr;
};

}  // namespace explorer
