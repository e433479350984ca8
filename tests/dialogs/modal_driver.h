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

namespace kivtest {

// Answers every dialog of the given type that comes up while the object
// lives, with the same action, and counts them.
template <class Dialog>
class DialogAnswerer {
  public:
    explicit DialogAnswerer(std::function<void(Dialog *)> action) : m_action(std::move(action)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible() || dialog == m_last)
                return;
            m_last = dialog;
            ++m_count;
            QPointer<Dialog> guard(dialog);
            m_action(dialog);
            if (guard && guard->isVisible()) {
                ADD_FAILURE() << "dialog still open after the test's action";
                guard->close();
            }
        });
        m_timer.start();
    }
    int Count() const { return m_count; }

  private:
    std::function<void(Dialog *)> m_action;
    QTimer m_timer;
    QPointer<Dialog> m_last;
    int m_count = 0;
};

}  // namespace kivtest
