#pragma once
// Blanks, as the control's texts know them: the space character only. Tabs
// and other white space are part of a password, a pattern or a name.
#include <QString>

namespace kiv {

// The text without its leading and trailing spaces.
inline QString TrimBlanks(const QString &text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return text.mid(begin, end - begin);
}

}  // namespace kiv
