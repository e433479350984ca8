#pragma once
// The New Archive dialog: where the archive goes and under what name, its
// method and level, a password with the cipher (AES, or the traditional
// one for readers that lack AES), parts of a given size, and the files and
// folders to put in (chosen, or dropped on its list).
#include <QDialog>
#include <QStringList>

#include "kivzip/archive.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

namespace explorer {

class NewArchiveDialog : public QDialog {
    Q_OBJECT

  public:
    // folder: where the archive goes at first; paths: what goes in at first
    // (dropped on an empty window), which also names the archive.
    NewArchiveDialog(const QString &folder, const QStringList &paths, QWidget *parent = nullptr);
    ~NewArchiveDialog() override;

    // The archive's full path, ending in ".zip".
    QString archivePath() const;
    QStringList paths() const;
    // Level, method, password, cipher and part size as chosen (the rest
    // of what is taken is the caller's).
    KivZip::AddOptions options() const;

    void accept() override;

  protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

  private:
    void addPaths(const QStringList &paths);
    void chooseFolder();
    void chooseFiles();
    void chooseFolderToAdd();
    void update();

    QLineEdit *name_ = nullptr;
    QLineEdit *folder_ = nullptr;
    QComboBox *method_ = nullptr;
    QSlider *level_ = nullptr;
    QLabel *levelText_ = nullptr;
    QGroupBox *encrypt_ = nullptr;
    QLineEdit *password_ = nullptr;
    QLineEdit *repeat_ = nullptr;
    QComboBox *cipher_ = nullptr;
    QLabel *cipherNote_ = nullptr;
    QCheckBox *split_ = nullptr;
    QSpinBox *splitSize_ = nullptr;
    QListWidget *files_ = nullptr;
    QPushButton *remove_ = nullptr;
    QLabel *problem_ = nullptr;
    QPushButton *create_ = nullptr;
    bool named_ = false;  // the user typed a name: the files no longer name it
};

}  // namespace explorer
