#pragma once
// The write jobs of KivZip::Archive (add, remove, rename, setComment): one
// job each of the zip engine's extension interface, run as a Job::Work on
// the job's worker thread.
#include <QIODevice>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "job_p.h"
#include "kivzip/archive.h"

namespace KivZip::detail {

// Where a write job writes: the archive file at `path`, or else `device`.
struct WriteTarget {
    QString path;
    QPointer<QIODevice> device;
    QString name;  // for messages
};

QList<WritableMethod> writableMethods();
std::unique_ptr<Job::Work> addWork(const WriteTarget &target, const QStringList &paths,
                                   const AddOptions &options);
std::unique_ptr<Job::Work> removeWork(const WriteTarget &target, const QStringList &paths);
std::unique_ptr<Job::Work> renameWork(const WriteTarget &target, const QString &from,
                                      const QString &to);
std::unique_ptr<Job::Work> commentWork(const WriteTarget &target, const QString &comment);

}  // namespace KivZip::detail
