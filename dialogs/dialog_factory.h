#pragma once
// The questions the control asks during an extraction, and the factory it
// asks for them. By default the questions are the desktop dialogs
// frmOverwrite and frmPassword; a host without a desktop (the command-line
// tool answers on its terminal) installs a factory of its own:
//
//     kiv::DialogFactory::Install(std::make_unique<MyTerminalPrompts>());
//
// Install it on the GUI thread before the first job; the factory is shared by
// every control of the process. Each question object serves one question and
// is released after its answer is read.
#include <QString>
#include <cstdint>
#include <memory>

#include "control/kivzip_export.h"

class QWidget;

namespace kiv {

// "May this existing file be overwritten?"
class KIVZIP_EXPORT OverwriteQuestion {
  public:
    virtual ~OverwriteQuestion() = default;
    // The message; set before Ask.
    virtual void SetTheCaption(const QString &caption) = 0;
    // Asks modally (owned by owner, which may be null) and returns once answered.
    virtual void Ask(QWidget *owner) = 0;
    // The answers Response() gives: the platform's standard result codes.
    // Any value other than kYes and kNo counts as cancelled.
    static constexpr int32_t kYes = 6;
    static constexpr int32_t kNo = 7;
    static constexpr int32_t kCancel = 2;
    // kYes, kNo or any other value (cancelled), as the overwrite dialog.
    virtual int32_t Response() const = 0;
    virtual bool ApplyToAll() const = 0;
};

// "What is the password?"
class KIVZIP_EXPORT PasswordQuestion {
  public:
    virtual ~PasswordQuestion() = default;
    virtual void Ask(QWidget *owner) = 0;
    // True unless a password was given.
    virtual bool Cancelled() const = 0;
    // The password given, without leading and trailing blanks.
    virtual QString Password() const = 0;
};

class KIVZIP_EXPORT DialogFactory {
  public:
    virtual ~DialogFactory() = default;
    virtual std::unique_ptr<OverwriteQuestion> NewOverwriteDialog() = 0;
    virtual std::unique_ptr<PasswordQuestion> NewPasswordDialog() = 0;
    // Tells the user that the archive a listing was asked for is missing;
    // text is the whole message. By default a modal warning box titled with
    // the component's title, owned by owner (which may go away meanwhile).
    // A host without a desktop overrides it, since nobody could close a box.
    virtual void ShowNotFound(QWidget *owner, const QString &text);

    // The factory in force: the installed one, else the default.
    static DialogFactory &Current();
    // Puts a factory in force and returns the one it replaces (null when that
    // was the default). Installing null brings the default back.
    static std::unique_ptr<DialogFactory> Install(std::unique_ptr<DialogFactory> factory);
};

// The desktop dialogs frmOverwrite and frmPassword.
class KIVZIP_EXPORT DefaultDialogFactory : public DialogFactory {
  public:
    std::unique_ptr<OverwriteQuestion> NewOverwriteDialog() override;
    std::unique_ptr<PasswordQuestion> NewPasswordDialog() override;
};

}  // namespace kiv
