// %NAME% expansion from the process environment.
#include "platform/environment_expand.h"

#include <gtest/gtest.h>

#include <QString>

#include "settings_fixture.h"

namespace {

using settingstest::ScopedEnv;

TEST(EnvironmentExpand, ReplacesKnownNamesAndKeepsTheRest) {
    ScopedEnv a{"KIVTEST_A", "alpha"};
    ScopedEnv b{"KIVTEST_B", "\xC3\xA9"};  // é, as UTF-8 in the environment
    ScopedEnv empty{"KIVTEST_EMPTY", ""};
    ::unsetenv("KIVTEST_UNSET");
    const struct {
        const char *in;
        QString out;
    } cases[] = {
        {"%KIVTEST_A%", "alpha"},
        {"x%KIVTEST_A%%KIVTEST_B%y", QString::fromUtf8("xalpha\xC3\xA9y")},
        {"[%KIVTEST_EMPTY%]", "[]"},
        {"%KIVTEST_UNSET%", "%KIVTEST_UNSET%"},
        // The closing sign of an unknown name may open a known one.
        {"%KIVTEST_UNSET%KIVTEST_A%", "%KIVTEST_UNSETalpha"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"50% of %KIVTEST_A", "50% of %KIVTEST_A"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kiv::ExpandEnvironmentReferences(QString::fromUtf8(c.in)), c.out) << c.in;
}

}  // namespace
