// The control's choices beyond the original interface, end to end with the
// real engines: AES-256 archiving (off by default), split archives (off by
// default) and the code page of legacy entry names.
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

// Gives each test a fresh environment, a control and a recorder of its events. The tests change a
// setting on the control, run a job with the real engines, then check the files written with
// Python's zipfile, 7zz or the control itself.
class HostChoicesTest : public testing::Test {
  protected:
    void SetUp() override {
        // Noted before the environment and the control exist, so that TearDown returns to the
        // folder the test started in.
        m_sFolder = QDir::currentPath();
        env = std::make_unique<kivtest::ControlTestEnvironment>();
        if (!env->HaveEngine("kivzip.dll") || !env->HaveEngine("kivunzip.dll"))
            GTEST_SKIP() << "the engines are not built";
        zip = std::make_unique<Kiv_Zip>();
        events = std::make_unique<kivtest::ArchivingRecorder>(*zip);
    }
    void TearDown() override {
        // The recorder was built on *zip, so it goes before the control. After a skip in SetUp
        // both pointers are still null and the resets do nothing. The environment stays until the
        // fixture itself is destroyed.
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

    // ZipDirectory takes the folder by non-const reference, so it is set afresh before each call.
    QString folder = Q(tree);
    const fs::path plain = env->WorkDir() / "plain.zip", aes = env->WorkDir() / "aes.zip";
    ASSERT_TRUE(zip->ZipDirectory(Q(plain), folder, true, "pw"));
    // 8 is Deflate and 0 is stored: the text shrinks, the random bytes do not. With a password but
    // without the AES choice the entries keep these methods.
    EXPECT_EQ(kivtest::RunPython(kMethods, {plain.string()}).output, "8\n0\n");

    zip->SetUseAesEncryption(true);
    EXPECT_TRUE(zip->UseAesEncryption());
    folder = Q(tree);
    ASSERT_TRUE(zip->ZipDirectory(Q(aes), folder, true, "pw"));
    // An AES entry carries method 99 in its header and its real method in an extra field, so both
    // entries show 99 whether deflated or stored.
    EXPECT_EQ(kivtest::RunPython(kMethods, {aes.string()}).output, "99\n99\n");
    const auto tested = kivtest::Run({"7zz", "t", "-ppw", aes.string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;

    const fs::path out = env->WorkDir() / "out";
    ASSERT_TRUE(zip->UnzipFile(Q(aes), Q(out), true, "pw", false, true));
    EXPECT_EQ(kivtest::ReadFile(out / "a.txt"), kivtest::TextLikeData(50000));
    EXPECT_EQ(kivtest::ReadFile(out / "sub" / "b.bin"), kivtest::RandomData(3000));
}

// SplitSize writes the parts zip -s writes, listed again by the control
// from the last part; a split archive is then refused for changes, and a
// size the form cannot take fails the job instead of writing one file.
TEST_F(HostChoicesTest, SplitSizeWritesPartsAndKeepsThem) {
    const fs::path tree = env->WorkDir() / "tree";
    // Random bytes do not compress, so a.bin fills nearly two parts of 102400 bytes (200000 of
    // 204800) and b.txt carries the archive into a third: s.z01, s.z02 and, last, s.zip.
    kivtest::WriteFile(tree / "a.bin", kivtest::RandomData(200000, 1));
    kivtest::WriteFile(tree / "b.txt", kivtest::TextLikeData(50000, 2));
    EXPECT_EQ(zip->SplitSize(), 0);
    zip->SetSplitSize(100 * 1024);
    EXPECT_EQ(zip->SplitSize(), 100 * 1024);
    const fs::path archive = env->WorkDir() / "s.zip";
    QString folder = Q(tree);
    ASSERT_TRUE(zip->ZipDirectory(Q(archive), folder, true, "pw"));
    EXPECT_EQ(events->completions.back(), Kiv_Zip::zipErrNone);
    EXPECT_TRUE(fs::exists(env->WorkDir() / "s.z02"));
    EXPECT_LE(fs::file_size(env->WorkDir() / "s.z01"), 100u * 1024);
    const auto tested = kivtest::Run({"7zz", "t", "-ppw", archive.string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const fs::path out = env->WorkDir() / "out";
    ASSERT_TRUE(zip->UnzipFile(Q(archive), Q(out), true, "pw", false, true));
    EXPECT_EQ(kivtest::ReadFile(out / "a.bin"), kivtest::RandomData(200000, 1));

    const std::string last = kivtest::ReadFile(archive);
    // The refusal comes from the archive already there, not from the setting: it holds with
    // splitting off (0) and with the size the archive was made with.
    for (const qint64 size : {qint64(0), qint64(100 * 1024)}) {
        zip->SetSplitSize(size);
        folder = Q(tree);
        EXPECT_FALSE(zip->ZipDirectory(Q(archive), folder, true, "pw"));
        EXPECT_EQ(events->completions.back(), Kiv_Zip::zipErrZipSplitFail);
    }
    EXPECT_EQ(kivtest::ReadFile(archive), last);

    // A new archive name, so the refusal of an existing split archive cannot hide this error,
    // which has a code of its own.
    zip->SetSplitSize(1000);
    folder = Q(tree);
    EXPECT_FALSE(zip->ZipDirectory(Q(env->WorkDir() / "t.zip"), folder, true, "pw"));
    EXPECT_EQ(events->completions.back(), Kiv_Zip::zipErrInvalidCommandLine);
    EXPECT_FALSE(fs::exists(env->WorkDir() / "t.zip"));
}

TEST_F(HostChoicesTest, NameCodePageDecidesLegacyNames) {
    const fs::path archive = env->WorkDir() / "cp866.zip";
    const auto made = kivtest::MakeCp866NameArchive(archive);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(zip->NameCodePage(), 0);
    zip->OpenZipFile(Q(archive));
    ASSERT_EQ(events->listed.size(), 1u);
    // Привет in CP866 is the bytes 8F E0 A8 A2 A5 E2, which CP437 reads as Å α ¿ ó Ñ Γ.
    EXPECT_EQ(events->listed[0], QString::fromUtf8("Åα¿óÑΓ.txt"));  // the bytes as CP437

    zip->SetNameCodePage(866);
    EXPECT_EQ(zip->NameCodePage(), 866);
    zip->OpenZipFile(Q(archive));
    // The recorder keeps adding to its list, so the second listing's name is at index 1.
    ASSERT_EQ(events->listed.size(), 2u);
    EXPECT_EQ(events->listed[1], QString::fromUtf8("Привет.txt"));
    const fs::path out = env->WorkDir() / "out";
    ASSERT_TRUE(zip->UnzipFile(Q(archive), Q(out)));
    EXPECT_EQ(kivtest::ReadFile(out / "Привет.txt"), "hello");
}

}  // namespace
