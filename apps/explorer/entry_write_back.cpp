#include "entry_write_back.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace explorer {
namespace {

// Long enough for an editor's write, truncate and rename to be one save.
constexpr int kSettleMs = 400;
// How soon a change found during a job is offered again.
constexpr int kRetryMs = 500;

}  // namespace

EntryWriteBack::EntryWriteBack(QWidget *window) : QObject(window), window_(window) {
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &EntryWriteBack::check);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, &settle_, qOverload<>(&QTimer::start));
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &settle_,
            qOverload<>(&QTimer::start));
}

QByteArray EntryWriteBack::digestOf(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        return {};
    return hash.result();
}

void EntryWriteBack::watch(const QString &entry, const QString &folder) {
    Copy copy;
    copy.entry = entry;
    copy.folder = folder;
    copy.file = QDir(folder).filePath(entry);
    copy.digest = digestOf(copy.file);
    const QFileInfo info(copy.file);
    copy.size = info.size();
    copy.modified = info.lastModified();
    if (copy.digest.isEmpty())
        return;  // nothing to compare a change with
    copies_.append(copy);
    rewatch();
}

void EntryWriteBack::clear() {
    settle_.stop();
    copies_.clear();
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
}

void EntryWriteBack::rewatch() {
    // A file replaced by a rename is watched again under its name.
    const QStringList files = watcher_.files();
    const QStringList folders = watcher_.directories();
    for (const Copy &copy : std::as_const(copies_)) {
        if (!files.contains(copy.file) && QFileInfo::exists(copy.file))
            watcher_.addPath(copy.file);
        const QString folder = QFileInfo(copy.file).absolutePath();
        if (!folders.contains(folder))
            watcher_.addPath(folder);
    }
}

void EntryWriteBack::check() {
    rewatch();
    if (asking_)
        return;  // the answer's end looks again
    for (qsizetype i = 0; i < copies_.size(); ++i) {
        Copy &copy = copies_[i];
        const QFileInfo info(copy.file);
        if (!info.isFile())
            continue;  // between an editor's steps, or removed
        if (info.size() == copy.size && info.lastModified() == copy.modified)
            continue;
        const QByteArray digest = digestOf(copy.file);
        if (digest.isEmpty())
            continue;
        if (digest == copy.digest) {
            copy.size = info.size();  // saved again unchanged: nothing to offer
            copy.modified = info.lastModified();
            continue;
        }
        if (!window_ || (canAsk && !canAsk())) {
            settle_.start(kRetryMs);
            return;
        }
        // Offered once: the answer holds until the next change.
        copy.digest = digest;
        copy.size = info.size();
        copy.modified = info.lastModified();
        const QString entry = copy.entry, folder = copy.folder;
        asking_ = true;
        QMessageBox question(QMessageBox::Question, tr("Update the Archive?"),
                             tr("%1 was changed in another program.").arg(entry),
                             QMessageBox::Yes | QMessageBox::No, window_);
        question.setObjectName(QStringLiteral("updateEntryQuestion"));
        question.setInformativeText(tr("Update the archive with the changed file?"));
        question.button(QMessageBox::Yes)->setText(tr("&Update"));
        question.button(QMessageBox::No)->setText(tr("&Keep the Archive"));
        question.setDefaultButton(QMessageBox::Yes);
        const bool yes = question.exec() == QMessageBox::Yes;
        asking_ = false;
        // The watch may have ended while the question was up (the archive
        // closed): its copy is not written anywhere.
        const bool stillWatched = std::any_of(copies_.cbegin(), copies_.cend(), [&](const Copy &c) {
            return c.entry == entry && c.folder == folder;
        });
        if (yes && stillWatched && update)
            update(entry, folder);
        settle_.start(0);  // what changed meanwhile
        return;
    }
}

}  // namespace explorer
