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

// "3.1 of 8.0 GiB": both sizes in the unit of the larger (binary units).
QString SizeOfTotal(qint64 done, qint64 total);
// "410 MB/s · 12 s left" of a job that did `done` of `total` bytes in
// `msecs`; empty before there is a rate to tell.
QString RateAndTimeLeft(qint64 done, qint64 total, qint64 msecs);

// A progress bar redrawn in place on standard error: done of total (entries,
// or bytes with the rate and the time left), with the current name. Draws
// nothing unless standard error is a terminal, or `forced` (--progress).
class ProgressBar {
  public:
    explicit ProgressBar(bool enabled, bool forced = false);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    void setTotal(int total) { total_ = total; }
    void update(int done, const QString &name);
    // Bytes: at most ten redraws a second, and the last one always.
    void updateBytes(qint64 done, qint64 total, const QString &name);
    void setForced(bool forced);
    // Clears the bar so a message or a question can be printed.
    void clear();
    // Draws the bar again as the last update left it (after a message).
    void redraw();

  private:
    void draw(const QString &head, const QString &name);

    bool wanted_;
    bool enabled_;
    bool drawn_ = false;
    bool bytes_ = false;
    int total_ = 0;
    int done_ = 0;
    qint64 bytesDone_ = 0;
    qint64 bytesTotal_ = 0;
    QString name_;
    QElapsedTimer timer_;  // since the last redraw
    QElapsedTimer start_;  // since the first byte count, for the rate
};

}  // namespace kivcli
