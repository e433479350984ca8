#pragma once
// The explorer's own question when an extraction meets an existing file:
// both files side by side (size and date of the one on disk and of the
// archive's entry), and Overwrite, Skip, Rename (to a free name proposed,
// editable) or Cancel, each once or for every remaining file.
#include <QDialog>
#include <QString>

#include "kivzip/archive.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace explorer {

struct OverwriteAnswer {
    enum class Choice { Overwrite, Skip, Rename, Cancel };
    Choice choice = Choice::Cancel;
    bool forAll = false;  // the same for every remaining existing file
    QString newName;      // Rename: the new file name, in the same folder
};

class OverwriteDialog : public QDialog {
    Q_OBJECT

  public:
    // existing: the file on disk; entry: what would replace it (index < 0
    // when the job's path matches no entry, so its details are unknown).
    OverwriteDialog(const QString &existing, const KivZip::Entry &entry, QWidget *parent = nullptr);

    OverwriteAnswer answer() const { return answer_; }

    // A name in the same folder that no file has: "report (2).txt" for
    // "report.txt", "archive (2).tar.gz" for "archive.tar.gz".
    static QString freeName(const QString &existing);

  private:
    void finish(OverwriteAnswer::Choice choice);
    void checkName();

    QString folder_;
    QLineEdit *newName_ = nullptr;
    QPushButton *rename_ = nullptr;
    QCheckBox *forAll_ = nullptr;
    OverwriteAnswer answer_;
};

}  // namespace explorer
