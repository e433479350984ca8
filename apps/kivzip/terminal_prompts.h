#pragma once
// The control's questions answered on the terminal instead of in dialogs:
// installed as the control's dialog factory for the lifetime of the object.
#include <memory>

namespace kiv {
class DialogFactory;
}

namespace kivcli {

class ProgressBar;

class TerminalPrompts {
  public:
    // The progress bar is cleared before each question. Without a terminal
    // every overwrite question is answered "no" and no password is given.
    // Notices go to standard error.
    explicit TerminalPrompts(ProgressBar &bar);
    ~TerminalPrompts();
    TerminalPrompts(const TerminalPrompts &) = delete;
    // An entry was done or skipped: a password asked for next is no retry.
    static void EntryFinished();
    TerminalPrompts &operator=(const TerminalPrompts &) = delete;

  private:
    std::unique_ptr<kiv::DialogFactory> previous_;
};

}  // namespace kivcli
