#pragma once
// The terminal: questions, secrets without echo, and a one-line progress bar.
// Every prompt and message goes to standard error, so standard output carries
// only results (the listing).
#include <QElapsedTimer>
#include <QString>
#include <optional>

namespace kivcli {

// True when standard input and standard error both are terminals, so a
// question can be asked and answered.
bool CanAsk();

// True when standard error is a terminal (progress is drawn only then).
bool ProgressVisible();

// Prints the prompt and reads one line; nothing at end of input.
std::optional<QString> AskLine(const QString &prompt);

// The same without echo; the typed text is not kept anywhere else.
std::optional<QString> AskSecret(const QString &prompt);

// One line of standard input (for --password-stdin), without its line end.
std::optional<QString> ReadStdinLine();

// Prints one line to standard error (a message or a warning).
void PrintError(const QString &text);

// A progress bar redrawn in place on standard error: done of total, with the
// current name. Draws nothing unless standard error is a terminal.
class ProgressBar {
  public:
    explicit ProgressBar(bool enabled);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void setTotal(int total) { total_ = total; }
    void update(int done, const QString &name);
    // Clears the bar so a message or a question can be printed.
    void clear();
    // Draws the bar again as the last update left it (after a message).
    void redraw();

  private:
    bool enabled_;
    bool drawn_ = false;
    int total_ = 0;
    int done_ = 0;
    QString name_;
    QElapsedTimer timer_;
};

}  // namespace kivcli
