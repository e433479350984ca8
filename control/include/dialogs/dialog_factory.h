#pragma once
/// @file
/// The questions the control asks during an extraction, and the factory it
/// asks for them. By default the questions are the desktop dialogs
/// frmOverwrite and frmPassword; a host without a desktop (the command-line
/// tool answers on its terminal) installs a factory of its own:
///
/// @code
/// kiv::DialogFactory::Install(std::make_unique<MyTerminalPrompts>());
/// @endcode
///
/// Install it on the GUI thread before the first job; the factory is shared by
/// every control of the process. Each question object serves one question and
/// is released after its answer is read.
#include <QString>
#include <cstdint>
#include <memory>

#include "control/kivzip_export.h"

class QWidget;

/// The control's host hooks.
namespace kiv {

/// @brief "May this existing file be overwritten?": one question, asked
/// once, then its answer read.
///
/// The control sets the caption, calls Ask() and reads Response() and
/// ApplyToAll(). A host's version, answering on a terminal:
/// @code
/// class TerminalOverwrite : public kiv::OverwriteQuestion {
///     QString caption_;
///     int32_t answer_ = kCancel;
///     bool all_ = false;
///   public:
///     void SetTheCaption(const QString &caption) override { caption_ = caption; }
///     void Ask(QWidget *) override { answer_ = AskOnTerminal(caption_, &all_); }
///     int32_t Response() const override { return answer_; }
///     bool ApplyToAll() const override { return all_; }
/// };
/// @endcode
class KIVZIP_EXPORT OverwriteQuestion {
  public:
    virtual ~OverwriteQuestion() = default;
    /// Sets the message, which names the existing file; called before Ask().
    /// @param caption the whole message to show
    virtual void SetTheCaption(const QString &caption) = 0;
    /// Asks modally and returns once the user has answered.
    /// @param owner the window that owns the question; may be null
    virtual void Ask(QWidget *owner) = 0;
    /// Overwrite the existing file. The answers Response() gives are the
    /// platform's standard result codes; any value other than kYes and kNo
    /// counts as cancelled.
    static constexpr int32_t kYes = 6;
    /// Keep the existing file.
    static constexpr int32_t kNo = 7;
    /// Cancelled (as any value other than kYes and kNo): this and every
    /// later existing file of the job are kept; the job goes on.
    static constexpr int32_t kCancel = 2;
    /// @return kYes, kNo or any other value (cancelled), as the overwrite
    ///         dialog answers
    virtual int32_t Response() const = 0;
    /// @return true when the answer holds for every later existing file of
    ///         the same job ("yes to all", "no to all")
    virtual bool ApplyToAll() const = 0;
};

/// @brief "What is the password?": asked when an encrypted entry needs a
/// password and the job was given none (or a wrong one).
/// @code
/// class TerminalPassword : public kiv::PasswordQuestion {
///     std::optional<QString> given_;
///   public:
///     void Ask(QWidget *) override { given_ = ReadPasswordWithoutEcho(); }
///     bool Cancelled() const override { return !given_; }
///     QString Password() const override { return given_.value_or(QString()).trimmed(); }
/// };
/// @endcode
class KIVZIP_EXPORT PasswordQuestion {
  public:
    virtual ~PasswordQuestion() = default;
    /// Asks modally and returns once the user has answered.
    /// @param owner the window that owns the question; may be null
    virtual void Ask(QWidget *owner) = 0;
    /// @return true unless a password was given; the entry is then skipped
    ///         for want of a password (status UnZipErrBadPassword)
    virtual bool Cancelled() const = 0;
    /// @return the password given, without leading and trailing blanks
    virtual QString Password() const = 0;
};

/// @brief Makes the questions of every control in the process; a host
/// replaces it with Install().
/// @code
/// class TerminalPrompts : public kiv::DialogFactory {
///   public:
///     std::unique_ptr<kiv::OverwriteQuestion> NewOverwriteDialog() override {
///         return std::make_unique<TerminalOverwrite>();
///     }
///     std::unique_ptr<kiv::PasswordQuestion> NewPasswordDialog() override {
///         return std::make_unique<TerminalPassword>();
///     }
///     void ShowNotFound(QWidget *, const QString &text) override { qWarning() << text; }
/// };
/// kiv::DialogFactory::Install(std::make_unique<TerminalPrompts>());
/// @endcode
class KIVZIP_EXPORT DialogFactory {
  public:
    virtual ~DialogFactory() = default;
    /// @return a new question for one existing file (never null)
    virtual std::unique_ptr<OverwriteQuestion> NewOverwriteDialog() = 0;
    /// @return a new question for one password (never null)
    virtual std::unique_ptr<PasswordQuestion> NewPasswordDialog() = 0;
    /// Tells the user that the archive a listing was asked for is missing.
    /// By default a modal warning box titled with the component's title. A
    /// host without a desktop overrides it, since nobody could close a box.
    /// @param owner the box's owner; it may go away while the box is up
    /// @param text the whole message
    virtual void ShowNotFound(QWidget *owner, const QString &text);

    /// @return the factory in force: the installed one, else the default
    static DialogFactory &Current();
    /// Puts a factory in force for every control of the process.
    /// @param factory the new factory; null brings the default back
    /// @return the factory it replaces; null when that was the default
    static std::unique_ptr<DialogFactory> Install(std::unique_ptr<DialogFactory> factory);
};

/// @brief The desktop dialogs frmOverwrite and frmPassword: the factory in
/// force until a host installs its own.
class KIVZIP_EXPORT DefaultDialogFactory : public DialogFactory {
  public:
    /// @return the desktop's overwrite dialog
    std::unique_ptr<OverwriteQuestion> NewOverwriteDialog() override;
    /// @return the desktop's password dialog
    std::unique_ptr<PasswordQuestion> NewPasswordDialog() override;
};

}  // namespace kiv
