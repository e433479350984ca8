#include "runtime/ansi_text.h"

#include <gtest/gtest.h>

namespace {

TEST(AnsiText, ReadsUpToNulButNeverPastTheLimit) {
    const char text[] = "abc\0def";
    EXPECT_EQ(kiv::FromAnsi(text, 7), QStringLiteral("abc"));
    EXPECT_EQ(kiv::FromAnsi(text, 2), QStringLiteral("ab"));
    EXPECT_EQ(kiv::FromAnsi(nullptr, 10), QString());
    EXPECT_EQ(kiv::FromAnsiBytes(text, 7), QString::fromUtf8(text, 7));
}

TEST(AnsiText, RoundTripsUnicode) {
    const QString name = QStringLiteral("Grüße/日本.txt");
    EXPECT_EQ(kiv::FromAnsi(kiv::ToAnsi(name).constData(), 1000), name);
}

TEST(AnsiText, PrefixNeverCutsACharacter) {
    const QByteArray bytes = QStringLiteral("aé日").toUtf8();  // 1 + 2 + 3 bytes
    EXPECT_EQ(kiv::Utf8Prefix(bytes, 6), bytes);
    EXPECT_EQ(kiv::Utf8Prefix(bytes, 5), QByteArray("a\xc3\xa9"));
    EXPECT_EQ(kiv::Utf8Prefix(bytes, 2), QByteArray("a"));
    EXPECT_EQ(kiv::Utf8Prefix(bytes, 0), QByteArray());
}

}  // namespace
