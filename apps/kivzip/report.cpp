#include "report.h"

#include <QCoreApplication>

namespace kivcli {
namespace {

// The texts of this file, in the translations' context "kivzip".
class Texts {
    Q_DECLARE_TR_FUNCTIONS(kivzip)
};

bool StartsWith(const QString &line, const char *prefix) {
    return line.startsWith(QLatin1StringView(prefix));
}

// The text after "verb: ".
QString AfterVerb(const QString &line) {
    const qsizetype colon = line.indexOf(QLatin1StringView(": "));
    return colon < 0 ? line : line.mid(colon + 2);
}

}  // namespace

QString Printable(const QString &name) {
    // Most names are plain printable ASCII and go out as they are.
    bool plain = true;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f) {
            plain = false;
            break;
        }
    if (plain)
        return name;
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            out += QLatin1StringView("\\n");
        } else if (u == u'\t') {
            out += QLatin1StringView("\\t");
        } else if (u == u'\r') {
            out += QLatin1StringView("\\r");
        } else if (u < 0x20 || (u >= 0x7f && u < 0xa0)) {
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        } else if (c.category() == QChar::Other_Format || u == 0x2028 || u == 0x2029) {
            // Bidirectional overrides and invisible marks would change how
            // the rest of the line reads.
            out += QStringLiteral("\\u{%1}").arg(u, 4, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

JobMessage ClassifyZipMessage(const QString &line) {
    JobMessage m;
    m.text = line;
    if (StartsWith(line, "error:")) {
        m.kind = MessageKind::Error;
    } else if (StartsWith(line, "warning:")) {
        m.kind = line.endsWith(QLatin1StringView("skipped")) ? MessageKind::Skipped
                                                             : MessageKind::Warning;
    } else if (StartsWith(line, "adding:") || StartsWith(line, "updating:") ||
               StartsWith(line, "freshening:") || StartsWith(line, "deleting:")) {
        m.name = AfterVerb(line);
        m.replaced = StartsWith(line, "updating:") || StartsWith(line, "freshening:");
    } else {
        m.kind = MessageKind::Warning;
    }
    return m;
}

Reporter::Reporter(bool quiet, bool forceProgress) : quiet_(quiet), bar_(!quiet, forceProgress) {}

void Reporter::handle(const JobMessage &message) {
    switch (message.kind) {
        case MessageKind::Progress:
            ++done_;
            replaced_ += message.replaced ? 1 : 0;
            lastName_ = message.name;
            lastReplaced_ = message.replaced;
            bar_.update(done_, Printable(message.name));
            return;
        case MessageKind::Warning:
            ++warnings_;
            break;
        case MessageKind::Error:
            ++failed_;
            break;
        case MessageKind::Skipped:
            ++skipped_;
            // A large file that fails half way was begun (and counted) before
            // it was taken back out.
            if (!lastName_.isEmpty() &&
                (message.text.startsWith(QStringLiteral("warning: ") + lastName_ + u':') ||
                 message.text.startsWith(QStringLiteral("warning: ") + lastName_ +
                                         QStringLiteral(" vanished")))) {
                --done_;
                replaced_ -= lastReplaced_ ? 1 : 0;
                lastName_.clear();
            }
            break;
    }
    printLine(QStringLiteral("kivzip: ") + Printable(message.text));
}

void Reporter::warning(const QString &text) {
    printLine(Texts::tr("kivzip: warning: %1").arg(text));
}

void Reporter::error(const QString &text) {
    printLine(QStringLiteral("kivzip: ") + text);
}

void Reporter::info(const QString &text) {
    if (!quiet_)
        printLine(QStringLiteral("kivzip: ") + text);
}

void Reporter::printLine(const QString &line) {
    bar_.clear();
    PrintError(line);
    bar_.redraw();
}

void Reporter::summary(const QString &doneText) {
    if (quiet_)
        return;
    bar_.clear();
    PrintError(
        Texts::tr("kivzip: %1, %2 skipped, %3 failed").arg(doneText).arg(skipped_).arg(failed_));
}

}  // namespace kivcli
