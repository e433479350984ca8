#include "terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace kivcli {
namespace {

// Turns terminal echo off for its lifetime.
class EchoOff {
  public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSANOW: flushing would throw away what was typed ahead.
            active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;

  private:
    termios saved_{};
    bool active_ = false;
};

std::optional<QString> ReadLineFromStdin() {
    std::string line;
    int c;
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.push_back(static_cast<char>(c));
    }
    if (!any)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    // Leave no copy of a secret in the buffer we read it into.
    std::fill(line.begin(), line.end(), '\0');
    return text;
}

int TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
        return size.ws_col;
    return 80;
}

}  // namespace

bool CanAsk() {
    return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

bool ProgressVisible() {
    return ::isatty(STDERR_FILENO);
}

std::optional<QString> AskLine(const QString &prompt) {
    std::fputs(prompt.toUtf8().constData(), stderr);
    std::fflush(stderr);
    return ReadLineFromStdin();
}

std::optional<QString> AskSecret(const QString &prompt) {
    std::optional<QString> text;
    {
        // Echo goes off before the prompt shows, so nothing typed after it
        // is ever echoed.
        EchoOff noEcho;
        std::fputs(prompt.toUtf8().constData(), stderr);
        std::fflush(stderr);
        text = ReadLineFromStdin();
    }
    std::fputs("\n", stderr);
    return text;
}

std::optional<QString> ReadStdinLine() {
    return ReadLineFromStdin();
}

void PrintError(const QString &text) {
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

ProgressBar::ProgressBar(bool enabled) : enabled_(enabled && ProgressVisible()) {}

ProgressBar::~ProgressBar() {
    clear();
}

void ProgressBar::update(int done, const QString &name) {
    if (!enabled_)
        return;
    done_ = done;
    name_ = name;
    // Tens of thousands of small entries would spend more on drawing than
    // on the job: at most one redraw in 40 ms, and always the last one.
    if (drawn_ && timer_.isValid() && timer_.elapsed() < 40 && done != total_)
        return;
    timer_.start();
    const int width = TerminalWidth();
    QString counts =
        total_ > 0 ? QStringLiteral("%1/%2").arg(done).arg(total_) : QString::number(done);
    const int barWidth = 20;
    int filled = total_ > 0 ? qBound(0, done * barWidth / total_, barWidth) : 0;
    QString line = QStringLiteral("[%1%2] %3 ")
                       .arg(QString(filled, u'#'), QString(barWidth - filled, u'.'), counts);
    const int room = width - 1 - static_cast<int>(line.size());
    QString shown = name;
    if (room <= 3)
        shown.clear();
    else if (shown.size() > room)
        shown = QStringLiteral("...") + shown.right(room - 3);
    line += shown;
    std::fprintf(stderr, "\r\033[K%s", line.toUtf8().constData());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::redraw() {
    if (enabled_ && done_ > 0)
        update(done_, name_);
}

void ProgressBar::clear() {
    if (!enabled_ || !drawn_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace kivcli
