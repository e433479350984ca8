#pragma once
// The desktop example: a window with the Kiv_Zip control on its form, the
// entries of an archive in a view, and the actions a user expects.
#include <QMainWindow>

class Kiv_Zip;
class QLabel;
class QProgressBar;
class QTreeWidget;

class ExplorerWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit ExplorerWindow(QWidget *parent = nullptr);

    // Lists an archive into the view.
    void openArchive(const QString &path);
    // Entries the view shows now.
    int entryCount() const;

  private:
    void chooseArchive();
    void extract();
    void addFiles();
    void addFolder();
    // The archive that additions go to: the open one, or a new one the user
    // names; false when the user names none.
    bool chooseTarget();
    void showStatus(int code, const QString &text);
    void clearEntries();

    Kiv_Zip *zip_ = nullptr;  // owned by the form, as on any host's form
    QTreeWidget *entries_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QLabel *status_ = nullptr;
    QString archive_;
};
