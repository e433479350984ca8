// The engine installation step of the control's creation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "payload_test_support.h"
#include "runtime/extract_dll.h"

namespace {

using namespace paytest;

struct FileIdentity {
    ino_t inode = 0;
    timespec modified{};
};

FileIdentity Identity(const fs::path &path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return {info.st_ino, info.st_mtim};
}

// A container carrying two stand-in engines, made by the build tool, and a
// system folder named through the environment as the platform finds it.
class InstallEngines : public testing::Test {
  protected:
    void SetUp() override {
        kivtest::WriteFile(folders.root() / "image", "image bytes");
        kivtest::WriteFile(folders.root() / "u", unzip);
        kivtest::WriteFile(folders.root() / "z", zip);
        MakeContainer({"kivunzip.dll=" + (folders.root() / "u").string(),
                       "kivzip.dll=" + (folders.root() / "z").string()});
        ::setenv("KIVZIP_SYSTEM_DIR", folders.system().c_str(), 1);
        kiv::g_sSystemFolder.clear();
    }
    void TearDown() override { ::unsetenv("KIVZIP_SYSTEM_DIR"); }

    void MakeContainer(std::vector<std::string> payloads) {
        MakeContainerAt(folders.container(), std::move(payloads));
    }
    void MakeContainerAt(const fs::path &container, std::vector<std::string> payloads) {
        fs::create_directories(container.parent_path());
        std::vector<std::string> argv = {KIVZIP_TEST_APPEND_TOOL, container.string(),
                                         (folders.root() / "image").string()};
        argv.insert(argv.end(), payloads.begin(), payloads.end());
        const auto run = kivtest::Run(argv);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    Folders folders;
    const std::string unzip = kivtest::RandomData(5000, 11);
    const std::string zip = kivtest::RandomData(4000, 12);
};

TEST_F(InstallEngines, WritesBothMissingEngines) {
    kiv::InstallEngines();
    EXPECT_EQ(kiv::g_sSystemFolder, Q(folders.system()) + u'/');
    EXPECT_TRUE(kivtest::ReadFile(folders.system() / "kivunzip.dll") == unzip);
    EXPECT_TRUE(kivtest::ReadFile(folders.system() / "kivzip.dll") == zip);
    EXPECT_EQ(Listing(folders.system()), (std::vector<std::string>{"kivunzip.dll", "kivzip.dll"}));
}

TEST_F(InstallEngines, LeavesMatchingEnginesAlone) {
    kivtest::WriteFile(folders.system() / "kivunzip.dll", unzip);
    kivtest::WriteFile(folders.system() / "kivzip.dll", zip);
    const timespec old{1'000'000'000, 0};
    const timespec times[2] = {old, old};
    for (const char *name : {"kivunzip.dll", "kivzip.dll"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (folders.system() / name).c_str(), times, 0), 0);
    const FileIdentity before = Identity(folders.system() / "kivunzip.dll");

    kiv::InstallEngines();

    const FileIdentity after = Identity(folders.system() / "kivunzip.dll");
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.modified.tv_sec, old.tv_sec);
    EXPECT_EQ(Identity(folders.system() / "kivzip.dll").modified.tv_sec, old.tv_sec);
}

// An engine left by another version of the control (or cut short) would keep
// running against this control's records; it is replaced, the other kept.
TEST_F(InstallEngines, ReplacesAnEngineThatDiffersFromThePayload) {
    kivtest::WriteFile(folders.system() / "kivunzip.dll", unzip);
    const FileIdentity kept = Identity(folders.system() / "kivunzip.dll");
    kivtest::WriteFile(folders.system() / "kivzip.dll", zip.substr(0, zip.size() - 1) + 'X');

    kiv::InstallEngines();

    EXPECT_TRUE(kivtest::ReadFile(folders.system() / "kivzip.dll") == zip);
    EXPECT_EQ(Identity(folders.system() / "kivunzip.dll").inode, kept.inode);
    EXPECT_EQ(Listing(folders.system()), (std::vector<std::string>{"kivunzip.dll", "kivzip.dll"}));
}

// A control that carries no copy of an engine has nothing to replace it with.
TEST_F(InstallEngines, KeepsAnEngineTheControlDoesNotCarry) {
    MakeContainer({"kivunzip.dll=" + (folders.root() / "u").string()});
    kivtest::WriteFile(folders.system() / "kivzip.dll", "someone's own build");
    kiv::InstallEngines();
    EXPECT_EQ(kivtest::ReadFile(folders.system() / "kivzip.dll"), "someone's own build");
    EXPECT_TRUE(kivtest::ReadFile(folders.system() / "kivunzip.dll") == unzip);
}

// Code goes only where no one else can change it afterwards.
TEST_F(InstallEngines, WritesNothingIntoAFolderOthersCanWrite) {
    ASSERT_EQ(::chmod(folders.system().c_str(), 0777), 0);
    kiv::InstallEngines();
    EXPECT_TRUE(Listing(folders.system()).empty());
    ASSERT_EQ(::chmod(folders.system().c_str(), 0700), 0);
    kiv::InstallEngines();
    EXPECT_EQ(Listing(folders.system()).size(), 2u);
}

TEST_F(InstallEngines, FolderThatCannotBeMadeWritesNothing) {
    kivtest::WriteFile(folders.root() / "plain-file", "x");
    ::setenv("KIVZIP_SYSTEM_DIR", (folders.root() / "plain-file" / "system").c_str(), 1);
    kiv::InstallEngines();
    EXPECT_TRUE(kiv::g_sSystemFolder.isEmpty());
    EXPECT_EQ(kivtest::ReadFile(folders.root() / "plain-file"), "x");
}

// Without KIVZIP_SYSTEM_DIR: the installation's engine folder beside the
// control's file when it holds the carried engines, else this user's copy
// for this very payload.
class ChosenFolder : public InstallEngines {
  protected:
    void SetUp() override {
        InstallEngines::SetUp();
        ::unsetenv("KIVZIP_SYSTEM_DIR");
        ::setenv("XDG_DATA_HOME", (folders.root() / "data").c_str(), 1);
        fs::create_directories(installed());
        ::chmod(installed().c_str(), 0755);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        kiv::g_sEngineProblem.clear();
    }
    fs::path installed() const { return folders.control() / "kivzip" / "engines"; }
    fs::path userCopies() const { return folders.root() / "data" / "kivzip" / "engines"; }
};

TEST_F(ChosenFolder, InstalledEnginesThatMatchAreLoadedWhereTheyAre) {
    kivtest::WriteFile(installed() / "kivunzip.dll", unzip);
    kivtest::WriteFile(installed() / "kivzip.dll", zip);
    const FileIdentity before = Identity(installed() / "kivzip.dll");
    kiv::InstallEngines();
    EXPECT_EQ(kiv::g_sSystemFolder, Q(installed()) + u'/');
    EXPECT_EQ(Identity(installed() / "kivzip.dll").inode, before.inode);
    EXPECT_FALSE(fs::exists(folders.root() / "data")) << "written below the home";
    EXPECT_TRUE(kiv::g_sEngineProblem.isEmpty());
}

// Builds and versions alternate against one home: each payload has a copy
// of its own that the other never overwrites, and an installed engine that
// differs is left as the package put it. A build rebuilt in place leaves no
// stale copy behind; the other build's copy stays.
TEST_F(ChosenFolder, EachPayloadGetsAUserCopyOfItsOwn) {
    kivtest::WriteFile(installed() / "kivunzip.dll", unzip);
    kivtest::WriteFile(installed() / "kivzip.dll", "another version");
    kiv::InstallEngines();
    const QString first = kiv::g_sSystemFolder;
    ASSERT_TRUE(first.startsWith(Q(userCopies()) + u'/')) << first.toStdString();
    EXPECT_EQ(kivtest::ReadFile(installed() / "kivzip.dll"), "another version");
    const fs::path firstCopy = first.toStdString();
    EXPECT_TRUE(kivtest::ReadFile(firstCopy / "kivzip.dll") == zip);
    const FileIdentity kept = Identity(firstCopy / "kivzip.dll");

    // The other build, in a folder of its own.
    const fs::path other = folders.root() / "other";
    kivtest::WriteFile(folders.root() / "z2", kivtest::RandomData(4000, 13));
    MakeContainerAt(other / "Kiv_ZipControl.ocx",
                    {"kivunzip.dll=" + (folders.root() / "u").string(),
                     "kivzip.dll=" + (folders.root() / "z2").string()});
    const QString firstControl = kiv::g_sControlFolder;
    kiv::g_sControlFolder = Q(other) + u'/';
    kiv::InstallEngines();
    const QString second = kiv::g_sSystemFolder;
    EXPECT_NE(second, first);
    EXPECT_TRUE(kivtest::ReadFile(fs::path(second.toStdString()) / "kivzip.dll") ==
                kivtest::ReadFile(folders.root() / "z2"));

    kiv::g_sControlFolder = firstControl;
    kiv::InstallEngines();
    EXPECT_EQ(kiv::g_sSystemFolder, first);
    EXPECT_EQ(Identity(firstCopy / "kivzip.dll").inode, kept.inode) << "rewritten";
    EXPECT_EQ(Listing(userCopies()).size(), 2u);

    // The first build rebuilt where it is: its old copy goes.
    kivtest::WriteFile(folders.root() / "z", kivtest::RandomData(4000, 14));
    MakeContainer({"kivunzip.dll=" + (folders.root() / "u").string(),
                   "kivzip.dll=" + (folders.root() / "z").string()});
    kiv::InstallEngines();
    const QString rebuilt = kiv::g_sSystemFolder;
    EXPECT_NE(rebuilt, first);
    EXPECT_FALSE(fs::exists(firstCopy));
    EXPECT_TRUE(fs::exists(fs::path(second.toStdString()) / "kivzip.dll"));
    EXPECT_EQ(Listing(userCopies()).size(), 2u);
}

// No folder can be made: the problem names the folder and the reason, and
// the loader's error carries it.
TEST_F(ChosenFolder, SaysWhereAndWhyNothingCouldBeWritten) {
    kivtest::WriteFile(folders.root() / "data", "a file, not a folder");
    kiv::InstallEngines();
    EXPECT_TRUE(kiv::g_sSystemFolder.isEmpty());
    const std::string problem = kiv::g_sEngineProblem.toStdString();
    EXPECT_EQ(problem.rfind("cannot write the engines into " + userCopies().string() + "/", 0), 0u)
        << problem;
    EXPECT_NE(problem.find(": Not a directory"), std::string::npos) << problem;
}

}  // namespace
