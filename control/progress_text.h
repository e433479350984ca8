#pragma once
// The text of a progress event, made from one engine message. The one place
// that cleans engine messages for hosts; JobMessage's raw line is made here
// too.
#include <QString>

namespace kiv {

// One line that starts with a capital: each line end (CR LF, CR or LF)
// becomes one space; a text of one character stays as it is.
inline QString ProgressText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    if (text.size() > 1)
        text[0] = text.at(0).toUpper();
    return text;
}

// The message without the line ends it closes with (JobMessage's text).
inline QString WithoutLineEnd(QString text) {
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) text.chop(1);
    return text;
}

}  // namespace kiv
