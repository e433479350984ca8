#include "runtime/ansi_text.h"

#include <cstring>

namespace kiv {

QByteArray ToAnsi(QStringView text) {
    return text.toUtf8();
}

QString FromAnsi(const char *text, qsizetype maxBytes) {
    if (text == nullptr || maxBytes <= 0)
        return {};
    const void *nul = std::memchr(text, '\0', static_cast<size_t>(maxBytes));
    const qsizetype length = nul ? static_cast<const char *>(nul) - text : maxBytes;
    return QString::fromUtf8(text, length);
}

QString FromAnsiBytes(const char *text, qsizetype length) {
    if (text == nullptr || length <= 0)
        return {};
    return QString::fromUtf8(text, length);
}

QByteArray Utf8Prefix(const QByteArray &bytes, qsizetype maxBytes) {
    if (maxBytes <= 0)
        return {};
    if (bytes.size() <= maxBytes)
        return bytes;
    qsizetype end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to a character start.
    while (end > 0 && (static_cast<unsigned char>(bytes.at(end)) & 0xC0) == 0x80) --end;
    return bytes.left(end);
}

}  // namespace kiv
