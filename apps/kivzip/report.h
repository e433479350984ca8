#pragma once
// What a job tells its user: progress on a terminal, warnings and errors as
// lines of their own on standard error (kept above the progress bar and shown
// with -q too), success lines and the closing summary (not with -q).
#include <QString>

#include "terminal.h"

namespace kivcli {

// A name as it can be shown on a terminal: control and format characters
// (escape sequences, line ends, bidirectional overrides) escaped as \n, \t,
// \r or \xHH / \u{HHHH}; everything else exactly as it is.
QString Printable(const QString &name);

// How the engines' messages are sorted: progress of one entry, or a problem.
enum class MessageKind { Progress, Warning, Error, Skipped };

struct JobMessage {
    MessageKind kind = MessageKind::Progress;
    QString name;           // the entry a progress message is about
    bool replaced = false;  // progress of an entry replaced ("updating: ")
    QString text;           // the whole line, without its line end
};

// The zip engine's lines ("adding: a.txt", "warning: ...", "error: ...").
JobMessage ClassifyZipMessage(const QString &line);

class Reporter {
  public:
    explicit Reporter(bool quiet, bool forceProgress = false);
    Reporter(const Reporter &) = delete;
    Reporter &operator=(const Reporter &) = delete;

    ProgressBar &bar() { return bar_; }
    void setTotal(int total) { bar_.setTotal(total); }

    // One message of the job: progress moves the bar, a problem is printed
    // and counted.
    void handle(const JobMessage &message);
    // A line about the job: "kivzip: warning: TEXT" / "kivzip: TEXT".
    void warning(const QString &text);
    void error(const QString &text);
    // A success line; not with -q.
    void info(const QString &text);

    // The counts of a job on the core, which says what it did in records.
    void countDone(bool replaced = false) {
        ++done_;
        replaced_ += replaced ? 1 : 0;
    }
    void countSkipped() { ++skipped_; }
    void countFailed() { ++failed_; }
    void countWarning() { ++warnings_; }

    int done() const { return done_; }
    int replaced() const { return replaced_; }  // of done(): entries replaced
    int skipped() const { return skipped_; }
    int failed() const { return failed_; }
    int warnings() const { return warnings_; }
    bool quiet() const { return quiet_; }

    // The closing line, unless -q: "kivzip: 12 entries extracted, 1 skipped,
    // 0 failed". `doneText` says how many entries had what done to them.
    void summary(const QString &doneText);

  private:
    void printLine(const QString &line);

    bool quiet_;
    ProgressBar bar_;
    int done_ = 0;
    int replaced_ = 0;
    int skipped_ = 0;
    int failed_ = 0;
    int warnings_ = 0;
    // The last progress message, while no problem followed it.
    QString lastName_;
    bool lastReplaced_ = false;
};

}  // namespace kivcli
