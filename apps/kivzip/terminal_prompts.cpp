/*
 * Answers the control's overwrite and password questions on the terminal by installing a dialog
 * factory of its own and putting the earlier one back on destruction. The factory makes a new
 * question object per request; Ask fills in the answer, and the accessors hand it out afterwards.
 * All of them share a reference to the caller's progress bar, which must therefore outlive the
 * TerminalPrompts object. Whether a password is being retried is kept file-wide, since no single
 * question object lives long enough to know.
 */
#include "terminal_prompts.h"

#include <QCoreApplication>

#include "dialogs/dialog_factory.h"
#include "platform/blank_text.h"
#include "report.h"
#include "terminal.h"

namespace kivcli {
namespace {

// A password was typed and no entry has finished since: when the control
// asks again, that password was wrong.
bool g_passwordPending = false;

class TerminalOverwrite : public kiv::OverwriteQuestion {
  public:
    explicit TerminalOverwrite(ProgressBar &bar) : bar_(bar) {}

    void SetTheCaption(const QString &caption) override { caption_ = caption; }

    void Ask(QWidget *) override {
        if (!CanAsk())
            return;  // no: the file is left alone
        bar_.clear();
        // The caption names the file on its first line.
        const QString file = caption_.section(u'\r', 0, 0).section(u'\n', 0, 0);
        // Repeats until an answer is recognised. Case decides the single letters: "n" skips one
        // file, "N" sets the all flag too, and "a" or an empty line asks again.
        for (;;) {
            const std::optional<QString> answer = AskLine(
                QCoreApplication::translate(
                    "kivzip", "%1 exists. Overwrite? [y]es, [A]ll, [n]o, [N]one, [c]ancel: ")
                    .arg(Printable(file)));
            // End of input must leave the loop, or the prompt would repeat forever.
            if (!answer) {
                response_ = kCancel;
                return;
            }
            const QString a = answer->trimmed();
            if (a == u"y" || a == u"yes") {
                response_ = kYes;
            } else if (a == u"A" || a == u"all") {
                response_ = kYes;
                all_ = true;
            } else if (a == u"n" || a == u"no") {
                response_ = kNo;
            } else if (a == u"N" || a == u"none") {
                response_ = kNo;
                all_ = true;
            } else if (a == u"c" || a == u"cancel") {
                response_ = kCancel;
            } else {
                continue;
            }
            return;
        }
    }

    int32_t Response() const override { return response_; }
    bool ApplyToAll() const override { return all_; }

  private:
    ProgressBar &bar_;
    QString caption_;
    int32_t response_ = kNo;
    bool all_ = false;
};

class TerminalPassword : public kiv::PasswordQuestion {
  public:
    explicit TerminalPassword(ProgressBar &bar) : bar_(bar) {}

    void Ask(QWidget *) override {
        if (!CanAsk())
            return;
        bar_.clear();
        if (g_passwordPending)
            PrintError(QCoreApplication::translate("kivzip", "kivzip: wrong password"));
        const std::optional<QString> answer =
            AskSecret(QCoreApplication::translate("kivzip", "Password: "));
        // Blanks around a password are dropped, as the control's dialog does.
        const QString typed = answer ? kiv::TrimBlanks(*answer) : QString();
        // A blank answer or end of input leaves the password empty, which Cancelled reports, and
        // the line below then clears the retry mark.
        if (!typed.isEmpty())
            password_ = typed;
        g_passwordPending = !password_.isEmpty();
    }

    bool Cancelled() const override { return password_.isEmpty(); }
    QString Password() const override { return password_; }

  private:
    ProgressBar &bar_;
    QString password_;
};

class TerminalFactory : public kiv::DialogFactory {
  public:
    explicit TerminalFactory(ProgressBar &bar) : bar_(bar) {}

    std::unique_ptr<kiv::OverwriteQuestion> NewOverwriteDialog() override {
        return std::make_unique<TerminalOverwrite>(bar_);
    }
    std::unique_ptr<kiv::PasswordQuestion> NewPasswordDialog() override {
        return std::make_unique<TerminalPassword>(bar_);
    }
    void ShowNotFound(QWidget *, const QString &text) override {
        bar_.clear();
        QString line = text;
        // The double line end must go first: "A\r\n\r\nB" becomes "A B", while the second
        // replacement alone would give "AB".
        line.replace(QStringLiteral("\r\n\r\n"), QStringLiteral(" "))
            .replace(QStringLiteral("\r\n"), QString());
        PrintError(QStringLiteral("kivzip: ") + line);
    }

  private:
    ProgressBar &bar_;
};

}  // namespace

TerminalPrompts::TerminalPrompts(ProgressBar &bar)
    : previous_(kiv::DialogFactory::Install(std::make_unique<TerminalFactory>(bar))) {}

void TerminalPrompts::EntryFinished() {
    g_passwordPending = false;
}

// Objects that overlap must be destroyed in reverse order, or an older factory comes back too
// early.
TerminalPrompts::~TerminalPrompts() {
    kiv::DialogFactory::Install(std::move(previous_));
}

}  // namespace kivcli
