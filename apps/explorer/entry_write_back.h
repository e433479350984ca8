#pragma once
// Entries opened in another program, watched so that a change saved there
// can go back into the archive. Each copy is watched with its folder, since
// many editors save by writing a new file and renaming it over the old one
// (the watch of the old file ends with it). Events are gathered for a
// moment (an editor writes in steps), then the content is compared with
// what the archive holds: a save that changed nothing is offered nothing,
// and each change is offered once, whatever the answer.
#include <QByteArray>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

namespace explorer {

class EntryWriteBack : public QObject {
    Q_OBJECT

  public:
    // window: the parent of the question.
    explicit EntryWriteBack(QWidget *window);

    // Watches the copy of entry (its stored path) extracted below folder.
    void watch(const QString &entry, const QString &folder);
    // Ends every watch (the archive closed).
    void clear();
    int watchCount() const { return int(copies_.size()); }

    // Whether a question may be asked now (the window runs no job). A
    // change found while it may not is offered once it may.
    std::function<bool()> canAsk;
    // Puts the changed copy back: the entry's stored path and the folder
    // its copy is below. Set by the window, which runs the core's job.
    std::function<void(const QString &entry, const QString &folder)> update;

  private:
    struct Copy {
        QString entry;
        QString folder;
        QString file;
        QByteArray digest;  // of the content the archive holds (or was offered)
        qint64 size = -1;   // what the file looked like when last compared
        QDateTime modified;
    };
    void rewatch();
    void check();
    // The file's content digest; empty when it cannot be read.
    static QByteArray digestOf(const QString &file);

    QPointer<QWidget> window_;
    QFileSystemWatcher watcher_;
    QList<Copy> copies_;
    QTimer settle_;  // a moment after the last event
    bool asking_ = false;
};

}  // namespace explorer
