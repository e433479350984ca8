#include "runtime/path_names.h"

#include <gtest/gtest.h>

namespace {

TEST(PathNames, JoinUsesExactlyOneSeparator) {
    EXPECT_EQ(kiv::JoinPath("/a", "b"), QStringLiteral("/a/b"));
    EXPECT_EQ(kiv::JoinPath("/a/", "b"), QStringLiteral("/a/b"));
    EXPECT_EQ(kiv::JoinPath("/a//", "/b"), QStringLiteral("/a/b"));
    EXPECT_EQ(kiv::JoinPath("", "b"), QStringLiteral("b"));
}

TEST(PathNames, TrailingSeparator) {
    EXPECT_EQ(kiv::WithTrailingSeparator("/a"), QStringLiteral("/a/"));
    EXPECT_EQ(kiv::WithTrailingSeparator("/a//"), QStringLiteral("/a/"));
    EXPECT_EQ(kiv::WithTrailingSeparator("/"), QStringLiteral("/"));
    EXPECT_EQ(kiv::WithTrailingSeparator(""), QString());
}

}  // namespace
