#pragma once
// The one conversion between the system's wide text and the 8-bit text that
// the engines and the settings store speak. On this platform the 8-bit code
// page is UTF-8; byte limits count UTF-8 bytes and never split a character.
#include <QByteArray>
#include <QString>

namespace kiv {

// Wide text to 8-bit text.
QByteArray ToAnsi(QStringView text);

// 8-bit text read up to its first NUL byte, but never beyond maxBytes bytes.
// A null pointer gives the empty text.
QString FromAnsi(const char *text, qsizetype maxBytes);

// Exactly length bytes of 8-bit text, NUL bytes included.
QString FromAnsiBytes(const char *text, qsizetype length);

// The longest prefix of UTF-8 bytes that fits in maxBytes without cutting a
// character in two.
QByteArray Utf8Prefix(const QByteArray &bytes, qsizetype maxBytes);

}  // namespace kiv
