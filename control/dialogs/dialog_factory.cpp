#include "dialogs/dialog_factory.h"

#include <QMessageBox>
#include <QPointer>

#include "dialogs/component_title.h"
#include "dialogs/frm_overwrite.h"
#include "dialogs/frm_password.h"

namespace kiv {

namespace {

std::unique_ptr<DialogFactory> &Installed() {
    static std::unique_ptr<DialogFactory> factory;
    return factory;
}

// The dialog is made when the question is asked, with its owner as parent, and
// deleted with the question. Its answer is copied out as soon as it closes, so
// an owner that goes away meanwhile (and takes the dialog with it) leaves the
// answer of a closed dialog.
class DesktopOverwriteQuestion : public OverwriteQuestion {
  public:
    ~DesktopOverwriteQuestion() override { delete m_dialog.data(); }
    void SetTheCaption(const QString &caption) override { m_sCaption = caption; }
    void Ask(QWidget *owner) override {
        delete m_dialog.data();
        m_dialog = new frmOverwrite(owner);
        m_dialog->setTheCaption(m_sCaption);
        m_dialog->exec();
        if (m_dialog) {
            m_lResponse = m_dialog->Response();
            m_bApplyToAll = m_dialog->ApplyToAll();
        }
    }
    int32_t Response() const override { return m_lResponse; }
    bool ApplyToAll() const override { return m_bApplyToAll; }

  private:
    QPointer<frmOverwrite> m_dialog;
    QString m_sCaption;
    int32_t m_lResponse = kCancel;
    bool m_bApplyToAll = false;
};

class DesktopPasswordQuestion : public PasswordQuestion {
  public:
    ~DesktopPasswordQuestion() override { delete m_dialog.data(); }
    void Ask(QWidget *owner) override {
        delete m_dialog.data();
        m_dialog = new frmPassword(owner);
        m_dialog->exec();
        if (m_dialog) {
            m_bCancelled = m_dialog->Cancelled();
            m_sPassword = m_dialog->Password();
        }
    }
    bool Cancelled() const override { return m_bCancelled; }
    QString Password() const override { return m_sPassword; }

  private:
    QPointer<frmPassword> m_dialog;
    bool m_bCancelled = true;
    QString m_sPassword;
};

}  // namespace

std::unique_ptr<OverwriteQuestion> DefaultDialogFactory::NewOverwriteDialog() {
    return std::make_unique<DesktopOverwriteQuestion>();
}

std::unique_ptr<PasswordQuestion> DefaultDialogFactory::NewPasswordDialog() {
    return std::make_unique<DesktopPasswordQuestion>();
}

void DialogFactory::ShowNotFound(QWidget *owner, const QString &text) {
    // On the heap: an owner destroyed while the box is open takes the box
    // with it, and exec() then simply returns.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, ComponentTitle(), text, QMessageBox::Ok, owner);
    box->exec();
    delete box.data();
}

DialogFactory &DialogFactory::Current() {
    static DefaultDialogFactory defaults;
    if (Installed())
        return *Installed();
    return defaults;
}

std::unique_ptr<DialogFactory> DialogFactory::Install(std::unique_ptr<DialogFactory> factory) {
    std::unique_ptr<DialogFactory> previous = std::move(Installed());
    Installed() = std::move(factory);
    return previous;
}

}  // namespace kiv
