#pragma once
// Drives a modal dialog from inside its own event loop: the action runs once
// the dialog of the given type is the active modal window and visible.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace kivtest {

template <class Dialog>
void WhenShown(std::function<void(Dialog *)> action) {
    auto *timer = new QTimer;
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, action] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            // Give up instead of hanging when the dialog never comes.
            if (++*tries > 2000) {
                timer->stop();
                timer->deleteLater();
                ADD_FAILURE() << "expected dialog was never shown";
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        QPointer<Dialog> guard(dialog);
        action(dialog);
        // An action that left the dialog open must not hang the test.
        if (guard && guard->isVisible() && QApplication::activeModalWidget() == guard) {
            ADD_FAILURE() << "dialog still open after the test's action";
            guard->close();
        }
    });
    timer->start();
}

}  // namespace kivtest
