#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <filesystem>
#include <string>

#include "runtime/system_folders.h"
#include "test_support.h"

namespace {
namespace fs = std::filesystem;

// One plant of the per-user runtime folder: a script run in the shared sticky
// folder (as the other user or as the test's own user) before the folder is
// asked for, with XDG_RUNTIME_DIR unset or pointing at `runtime` below it.
struct Squat {
    const char *name;
    const char *otherScript;  // run as the other user; empty: none
    const char *ownScript;    // run as ourselves; empty: none
    const char *runtime;      // XDG_RUNTIME_DIR below the shared folder; empty: unset
    bool usualFolder;         // the usual name is trusted (no plant took it)
};

const Squat kSquats[] = {
    {"nothing_planted", "", "", "", true},
    {"own_runtime_dir", "", "mkdir -m 700 run", "run", true},
    {"made_by_other_user_0777", "mkdir -m 777 kivzip-$TARGET_UID", "", "", false},
    {"link_to_other_users_folder", "mkdir -m 777 theirs && ln -s theirs kivzip-$TARGET_UID", "", "",
     false},
    {"own_folder_once_open", "", "mkdir -m 777 kivzip-$TARGET_UID", "", false},
    {"own_folder_only_readable", "", "mkdir -m 755 kivzip-$TARGET_UID", "", true},
    {"own_link_to_private_folder", "", "mkdir -m 700 mine && ln -s mine kivzip-$TARGET_UID", "",
     false},
    {"runtime_dir_of_other_user", "mkdir -m 777 run", "", "run", false},
};

class RuntimeFolder : public ::testing::TestWithParam<Squat> {};

// Sets an environment variable (unsets it for a null value) for its lifetime.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const QByteArray &value) : name_(name), old_(qgetenv(name)) {
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    void Set(const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, value);
    }
    const char *name_;
    QByteArray old_;
};

bool PrivateToUs(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 07777) == 0700;
}

TEST_P(RuntimeFolder, SquatsAreNeverUsed) {
    const Squat &squat = GetParam();
    if (*squat.otherScript)
        KIVTEST_REQUIRE_OTHER_USER();
    kivtest::TempDir temp;
    const fs::path shared = kivtest::SharedStickyFolder(temp.path());
    const std::string uid = std::to_string(::geteuid());
    const std::string env = "TARGET_UID=" + uid + "; ";
    if (*squat.otherScript) {
        const auto planted = kivtest::RunAsOtherUser(env + squat.otherScript, shared);
        ASSERT_EQ(planted.exitCode, 0) << planted.output;
    }
    if (*squat.ownScript) {
        const auto made = kivtest::Run({"sh", "-c", env + squat.ownScript}, {}, shared);
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    const ScopedEnv tmp("TMPDIR", QByteArray(shared.c_str()));
    const ScopedEnv runtime("XDG_RUNTIME_DIR", *squat.runtime
                                                   ? QByteArray((shared / squat.runtime).c_str())
                                                   : QByteArray());
    const std::string folder = kiv::TempPath().toStdString();
    ASSERT_FALSE(folder.empty()) << "no runtime folder at all";
    EXPECT_TRUE(PrivateToUs(folder)) << folder;
    const fs::path usual =
        *squat.runtime ? shared / squat.runtime / "kivzip" : shared / ("kivzip-" + uid);
    const bool isUsual = fs::path(folder) == fs::path(usual.string() + "/");
    EXPECT_EQ(isUsual, squat.usualFolder) << folder;
    // What the process then keeps there never lands in a planted folder.
    kivtest::WriteFile(fs::path(folder) / "probe", "x");
    for (const char *planted : {"theirs", "mine", "run"}) {
        if (fs::is_directory(shared / planted) && !squat.usualFolder) {
            EXPECT_TRUE(fs::is_empty(shared / planted)) << planted;
        }
    }
    if (!squat.usualFolder && fs::is_directory(usual)) {
        EXPECT_TRUE(fs::is_empty(usual)) << usual;
    }
    // Asked again, the same folder.
    EXPECT_EQ(kiv::TempPath().toStdString(), folder);
}

INSTANTIATE_TEST_SUITE_P(Squats, RuntimeFolder, ::testing::ValuesIn(kSquats),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
