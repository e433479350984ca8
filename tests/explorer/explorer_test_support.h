#pragma once
// What the explorer's tests share: files written and read, rows found in
// the entry view, and the watch that acts on a modal dialog once it is up.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include "entry_model.h"
#include "entry_view.h"

namespace explorertest {

inline QByteArray Read(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline bool Write(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The name cell of the row showing an archive path, searched through every
// folder (open or not).
inline QModelIndex FindRow(const QAbstractItemModel *model, const QString &path,
                           const QModelIndex &parent = {}) {
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex cell = model->index(row, explorer::kName, parent);
        if (cell.data(explorer::kPathRole).toString() == path)
            return cell;
        if (const QModelIndex below = FindRow(model, path, cell); below.isValid())
            return below;
    }
    return {};
}

// Every archive path the view shows, folder rows included, in view order.
inline QStringList ShownPaths(const QAbstractItemModel *model, const QModelIndex &parent = {}) {
    QStringList paths;
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex cell = model->index(row, explorer::kName, parent);
        paths.append(cell.data(explorer::kPathRole).toString());
        paths.append(ShownPaths(model, cell));
    }
    return paths;
}

// Drops local files on a widget as a file manager does.
inline void DropFiles(QWidget *target, const QStringList &paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths) urls.append(QUrl::fromLocalFile(path));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    QVERIFY(drop.isAccepted());
}

// The watches of one test function: the test's cleanup() replaces this
// object, so a watch for a dialog that is rightly never shown neither
// outlives its test (its action holds the test's locals) nor leaks.
inline std::unique_ptr<QObject> &Watches() {
    static std::unique_ptr<QObject> watches = std::make_unique<QObject>();
    return watches;
}

// Runs action once the modal dialog of that object name is up. A loaded
// machine may take seconds to show a file dialog: it waits up to a minute,
// then closes whatever modal window is up, so that a dialog that came too
// late fails the test instead of waiting for nobody.
inline void WhenShown(const QString &name, std::function<void(QWidget *)> action) {
    auto *timer = new QTimer(Watches().get());
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, name, action] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (dialog && dialog->objectName() != name)
            dialog = nullptr;
        if ((dialog == nullptr || !dialog->isVisible()) && ++*tries < 12000)
            return;
        timer->deleteLater();
        timer->stop();
        if (dialog) {
            // An action that failed midway (a QVERIFY returns) leaves the
            // dialog up: it is closed, so the test fails instead of hanging.
            QPointer<QDialog> shown = qobject_cast<QDialog *>(dialog);
            action(dialog);
            if (shown && shown->isVisible() && QApplication::activeModalWidget() == shown) {
                qWarning("%s is still up after its action; closing it", qPrintable(name));
                shown->reject();
            }
        } else if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            qWarning("%s was not shown within a minute; closing %s", qPrintable(name),
                     qPrintable(modal->objectName()));
            modal->reject();
        }
    });
    timer->start(5);
}

}  // namespace explorertest
