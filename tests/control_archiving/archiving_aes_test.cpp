// The control's choices beyond the original interface, end to end with the
// real engines: AES-256 archiving (off by default) and the code page of
// legacy entry names.
#include <gtest/gtest.h>

#include <QDir>
#include <memory>

#include "archiving_recorder.h"
#include "control/kiv_zip.h"
#include "control_test_env.h"

namespace {

namespace fs = std::filesystem;

// Prints the method of every file entry, one line each.
constexpr char kMethods[] = R"(
import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    if not i.is_dir(): print(i.compress_type)
)";

// Fixture that gives each test its own work folder, control and event recorder. When an engine is
// absent SetUp stops early, so zip and events stay null; TearDown still runs then, and resetting a
// null pointer does nothing.
class HostChoicesTest : public testing::Test {
  protected:
    void SetUp() override {
        // The current folder belongs to the whole process and archiving a directory changes it, so
        // it is kept here for TearDown to restore.
        m_sFolder = QDir::currentPath();
        env = std::make_unique<kivtest::ControlTestEnvironment>();
        if (!env->HaveEngine("kivzip.dll") || !env->HaveEngine("kivunzip.dll"))
            GTEST_SKIP() << "the engines are not built";
        zip = std::make_unique<Kiv_Zip>();
        events = std::make_unique<kivtest::ArchivingRecorder>(*zip);
    }
    void TearDown() override {
        // The recorder was built on *zip, so it goes before the control.
        events.reset();
        zip.reset();
        QDir::setCurrent(m_sFolder);
    }
    static QString Q(const fs::path &p) { return QString::fromStdString(p.string()); }

    QString m_sFolder;
    std::unique_ptr<kivtest::ControlTestEnvironment> env;
    std::unique_ptr<Kiv_Zip> zip;
    std::unique_ptr<kivtest::ArchivingRecorder> events;
};

TEST_F(HostChoicesTest, AesIsChosenByTheHostAndReadBack) {
    const fs::path tree = env->WorkDir() / "tree";
    kivtest::WriteFile(tree / "a.txt", kivtest::TextLikeData(50000));
    kivtest::WriteFile(tree / "sub" / "b.bin", kivtest::RandomData(3000));
    EXPECT_FALSE(zip->UseAesEncryption());

    QString folder = Q(tree);
    const fs::path plain = env->WorkDir() / "plain.zip", aes = env->WorkDir() / "aes.zip";
    ASSERT_TRUE(zip->ZipDirectory(Q(plain), folder, true, "pw"));
    // Traditional encryption leaves the method field alone: the text deflates (8), while random
    // bytes gain nothing and are stored (0).
    EXPECT_EQ(kivtest::RunPython(kMethods, {plain.string()}).output, "8\n0\n");

    zip->SetUseAesEncryption(true);
    EXPECT_TRUE(zip->UseAesEncryption());
    folder = Q(tree);
    ASSERT_TRUE(zip->ZipDirectory(Q(aes), folder, true, "pw"));
    // AES entries carry 99 in the method field whatever the real compression is, so both files now
    // show the same number.
    EXPECT_EQ(kivtest::RunPython(kMethods, {aes.string()}).output, "99\n99\n");
    // Python's zipfile can list AES entries but not decrypt them, so a separate tool checks the
    // data.
    const auto tested = kivtest::Run({"7zz", "t", "-ppw", aes.string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;

    const fs::path out = env->WorkDir() / "out";
    ASSERT_TRUE(zip->UnzipFile(Q(aes), Q(out), true, "pw", false, true));
    EXPECT_EQ(kivtest::ReadFile(out / "a.txt"), kivtest::TextLikeData(50000));
    EXPECT_EQ(kivtest::ReadFile(out / "sub" / "b.bin"), kivtest::RandomData(3000));
}

TEST_F(HostChoicesTest, NameCodePageDecidesLegacyNames) {
    const fs::path archive = env->WorkDir() / "cp866.zip";
    const auto made = kivtest::MakeCp866NameArchive(archive);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(zip->NameCodePage(), 0);
    zip->OpenZipFile(Q(archive));
    // The recorder is not cleared between the two openings, so the second one lands at index 1.
    ASSERT_EQ(events->listed.size(), 1u);
    // The first byte, 8F, is Å in CP437 and П in CP866; the stored bytes stay the same and only
    // their reading changes.
    EXPECT_EQ(events->listed[0], QString::fromUtf8("Åα¿óÑΓ.txt"));  // the bytes as CP437

    zip->SetNameCodePage(866);
    EXPECT_EQ(zip->NameCodePage(), 866);
    zip->OpenZipFile(Q(archive));
    ASSERT_EQ(events->listed.size(), 2u);
    EXPECT_EQ(events->listed[1], QString::fromUtf8("Привет.txt"));
    const fs::path out = env->WorkDir() / "out";
    // Extraction uses the same setting, so the file on disk gets the Cyrillic name.
    ASSERT_TRUE(zip->UnzipFile(Q(archive), Q(out)));
    EXPECT_EQ(kivtest::ReadFile(out / "Привет.txt"), "hello");
}

}  // namespace
