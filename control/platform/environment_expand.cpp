#include "platform/environment_expand.h"

#include <cstdlib>

#include "runtime/ansi_text.h"

namespace kiv {

QString ExpandEnvironmentReferences(QStringView text) {
    QString result;
    result.reserve(text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'%', pos);
        if (open < 0)
            break;
        result += text.sliced(pos, open - pos);
        const qsizetype close = text.indexOf(u'%', open + 1);
        if (close < 0) {
            pos = open;
            break;
        }
        const QStringView name = text.sliced(open + 1, close - open - 1);
        const char *value = name.isEmpty() ? nullptr : std::getenv(ToAnsi(name).constData());
        if (value != nullptr && !name.contains(u'=') && !name.contains(QChar(0))) {
            result += QString::fromUtf8(value);
            pos = close + 1;
        } else {
            // Not a known variable: keep "%NAME" and look again from the second %.
            result += text.sliced(open, close - open);
            pos = close;
        }
    }
    result += text.sliced(pos);
    return result;
}

}  // namespace kiv
