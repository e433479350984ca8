#include "terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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

QString SizeOfTotal(qint64 done, qint64 total) {
    static const char *const kUnits[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
    int unit = 0;
    double scale = 1;
    while (unit < 5 && double(std::max(total, done)) >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    if (unit == 0)
        return QStringLiteral("%1 of %2 bytes").arg(done).arg(total);
    return QStringLiteral("%1 of %2 %3")
        .arg(double(done) / scale, 0, 'f', 1)
        .arg(double(total) / scale, 0, 'f', 1)
        .arg(QLatin1StringView(kUnits[unit]));
}

QString RateAndTimeLeft(qint64 done, qint64 total, qint64 msecs) {
    if (msecs < 500 || done <= 0)
        return {};
    const double perSecond = double(done) * 1000.0 / double(msecs);
    QString rate;
    if (perSecond >= 1e9)
        rate = QStringLiteral("%1 GB/s").arg(perSecond / 1e9, 0, 'f', 1);
    else if (perSecond >= 1e6)
        rate = QStringLiteral("%1 MB/s").arg(qRound64(perSecond / 1e6));
    else
        rate = QStringLiteral("%1 kB/s").arg(qRound64(perSecond / 1e3));
    const qint64 left = qRound64(double(std::max<qint64>(0, total - done)) / perSecond);
    QString eta;
    if (left < 90)
        eta = QStringLiteral("%1 s left").arg(left);
    else if (left < 90 * 60)
        eta = QStringLiteral("%1 min left").arg((left + 30) / 60);
    else
        eta = QStringLiteral("%1 h left").arg((left + 1800) / 3600);
    return rate + QStringLiteral(" \u00b7 ") + eta;
}

ProgressBar::ProgressBar(bool enabled, bool forced)
    : wanted_(enabled), enabled_(enabled && (forced || ProgressVisible())) {}

void ProgressBar::setForced(bool forced) {
    enabled_ = wanted_ && (forced || ProgressVisible());
}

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
    QString counts =
        total_ > 0 ? QStringLiteral("%1/%2").arg(done).arg(total_) : QString::number(done);
    const int barWidth = 20;
    int filled = total_ > 0 ? qBound(0, done * barWidth / total_, barWidth) : 0;
    draw(QStringLiteral("[%1%2] %3 ")
             .arg(QString(filled, u'#'), QString(barWidth - filled, u'.'), counts),
         name);
}

void ProgressBar::updateBytes(qint64 done, qint64 total, const QString &name) {
    if (!enabled_)
        return;
    bytes_ = true;
    bytesDone_ = done;
    bytesTotal_ = total;
    name_ = name;
    if (!start_.isValid())
        start_.start();
    // About ten a second: more would only cost the job.
    if (drawn_ && timer_.isValid() && timer_.elapsed() < 100 && done != total)
        return;
    timer_.start();
    const int barWidth = 20;
    const int filled =
        total > 0 ? int(std::clamp<qint64>(done * barWidth / total, 0, barWidth)) : 0;
    QString head =
        QStringLiteral("[%1%2] %3")
            .arg(QString(filled, u'#'), QString(barWidth - filled, u'.'), SizeOfTotal(done, total));
    const QString rate = RateAndTimeLeft(done, total, start_.elapsed());
    if (!rate.isEmpty())
        head += QStringLiteral(" \u00b7 ") + rate;
    draw(head + QStringLiteral("  "), name);
}

void ProgressBar::draw(const QString &head, const QString &name) {
    const int width = TerminalWidth();
    QString line = head;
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
    if (!enabled_)
        return;
    if (bytes_) {
        timer_.invalidate();
        updateBytes(bytesDone_, bytesTotal_, name_);
    } else if (done_ > 0) {
        update(done_, name_);
    }
}

void ProgressBar::clear() {
    if (!enabled_ || !drawn_)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace kivcli
