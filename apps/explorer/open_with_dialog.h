#pragma once
// Open With: the desktop's applications for an entry's type (from the
// .desktop files of the XDG data folders and the user's mimeapps.list), or
// a program the user names, and starting the chosen one on the entry's
// copy.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QLineEdit;
class QListWidget;

namespace explorer {

// One application as its .desktop file describes it.
struct DesktopApp {
    QString id;    // "org.example.Editor.desktop"
    QString file;  // the .desktop file's path
    QString name;  // in the user's language where the file has it
    QString icon;
    QString exec;  // the Exec line, unescaped once (string escapes)
    bool terminal = false;
};

// The applications that open files of this MIME type (or of a type it
// inherits from), the user's default first.
QList<DesktopApp> AppsFor(const QString &mimeType);

// The program and its arguments an Exec line asks for, for one file: the
// field codes expanded (%f %F the path, %u %U its URL, %i the icon, %c the
// name, %k the .desktop file, %% a percent sign), the file appended when
// the line names none. Empty (with why) for a line that breaks the quoting
// rules.
QStringList ExpandExec(const DesktopApp &app, const QString &file, QString *why = nullptr);

class OpenWithDialog : public QDialog {
    Q_OBJECT

  public:
    // fileName: the entry's name, whose type chooses the applications.
    explicit OpenWithDialog(const QString &fileName, QWidget *parent = nullptr);

    // The program and arguments that open file; empty when nothing fits.
    QStringList commandFor(const QString &file, QString *why = nullptr) const;

  private:
    void chooseProgram();

    QList<DesktopApp> apps_;
    QListWidget *list_ = nullptr;
    QLineEdit *command_ = nullptr;
};

}  // namespace explorer
