// The type-name and icon lookups on their own: extensions, probe files in the
// control's and the temporary folder, and the fallbacks when neither can be
// written.
#include "platform/file_icons.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "runtime/control_globals.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace kiv::mFileIcons;

namespace {

// Both probe folders point into a scratch folder: the control's folder and
// the private temporary folder ($XDG_RUNTIME_DIR/kivzip/).
class FileIconsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            savedRuntime_ = old;
        hadRuntime_ = old != nullptr;
        savedTmp_ = qgetenv("TMPDIR");
        fs::create_directories(controlDir());
        fs::create_directories(runtimeDir());
        setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
        savedControlFolder_ = kiv::g_sControlFolder;
        kiv::g_sControlFolder = QString::fromStdString(controlDir().string() + "/");
    }
    void TearDown() override {
        kiv::g_sControlFolder = savedControlFolder_;
        if (hadRuntime_)
            setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        if (savedTmp_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp_);
    }

    // No private temporary folder at all: neither the runtime folder nor a
    // fallback below the temporary folder can be made.
    void NoTempFolder() const {
        setenv("XDG_RUNTIME_DIR", Unreachable().c_str(), 1);
        setenv("TMPDIR", Unreachable().c_str(), 1);
    }

    fs::path controlDir() const { return tmp_ / "control"; }
    fs::path runtimeDir() const { return tmp_ / "run"; }
    fs::path tempFolder() const { return runtimeDir() / "kivzip"; }

    // Every file left in the two probe folders.
    std::vector<std::string> Leftovers() const {
        return kivtest::NamesIn({controlDir(), tempFolder()});
    }

    // A folder path that can never be created.
    std::string Unreachable() const { return kivtest::UnreachableBelow(tmp_.path()).string(); }

    kivtest::TempDir tmp_;
    std::string savedRuntime_;
    bool hadRuntime_ = false;
    QByteArray savedTmp_;
    QString savedControlFolder_;
};

}  // namespace

TEST(FileExtension, TakesTheLastDotUpperCased) {
    const struct {
        const char *name;
        const char *extension;
    } cases[] = {
        {"notes.txt", ".TXT"}, {"archive.tar.gz", ".GZ"}, {"version1.2", ".2"},   {"Makefile", ""},
        {"setup.Exe", ".EXE"}, {"trailing.", "."},        {".hidden", ".HIDDEN"}, {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FileExtension(QString::fromUtf8(c.name)), QString::fromUtf8(c.extension))
            << c.name;
}

TEST_F(FileIconsTest, TypeNamesComeFromTheExtensionAlone) {
    const struct {
        const char *name;
        const char *type;
    } cases[] = {
        {"notes.txt", "plain text document"},
        {"NOTES.TXT", "plain text document"},
        {"setup.exe", "DOS/Windows executable"},
        {"SETUP.EXE", "DOS/Windows executable"},
        // Linux types are case-sensitive here: the name's own spelling counts.
        {"main.c", "C source code"},
        {"main.C", "C++ source code"},
        // No extension: whole-name rules (Makefile, README) do not apply.
        {"Makefile", ""},
        {"README", ""},
        // An extension nobody knows has no type name.
        {"data.qqzz", ""},
    };
    for (const auto &c : cases) {
        const std::optional<QString> type = GetFileTypeName(QString::fromUtf8(c.name));
        ASSERT_TRUE(type.has_value()) << c.name;
        EXPECT_EQ(*type, QString::fromUtf8(c.type)) << c.name;
    }
    EXPECT_TRUE(Leftovers().empty());
}

// Probes go to the private temporary folder only: a control folder this
// user can write is a library folder others share (or the package's).
TEST_F(FileIconsTest, TypeNameProbesGoToThePrivateTemporaryFolderOnly) {
    EXPECT_EQ(GetFileTypeName(QStringLiteral("a.txt")), QStringLiteral("plain text document"));
    kiv::g_sControlFolder.clear();
    EXPECT_EQ(GetFileTypeName(QStringLiteral("a.txt")), QStringLiteral("plain text document"));
    EXPECT_TRUE(Leftovers().empty());

    // Without a usable temporary folder the lookup fails to its caller, the
    // writable control folder notwithstanding.
    kiv::g_sControlFolder = QString::fromStdString(controlDir().string() + "/");
    NoTempFolder();
    EXPECT_FALSE(GetFileTypeName(QStringLiteral("a.txt")).has_value());
    EXPECT_TRUE(kivtest::NamesIn({controlDir()}).empty());
}

TEST_F(FileIconsTest, LeftoverProbesAreReplacedAndRemoved) {
    kivtest::WriteFile(tempFolder() / "kivTemp.TXT", "old");
    kivtest::WriteFile(tempFolder() / "ORVUZTEMP.TXT", "old");
    EXPECT_EQ(GetFileTypeName(QStringLiteral("a.txt")), QStringLiteral("plain text document"));
    QPixmap holder;
    EXPECT_EQ(LoadFileIcon(QStringLiteral("a.txt"), holder, QStringLiteral("DEFAULT")), QString());
    EXPECT_FALSE(holder.isNull());
    EXPECT_TRUE(Leftovers().empty());
}

// Two listings at once meet on one probe name (the extension's): neither may
// fail because the other's probe is there, and nothing is left when both end.
TEST_F(FileIconsTest, ConcurrentLookupsShareTheProbeName) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                const std::optional<QString> type = GetFileTypeName(QStringLiteral("a.txt"));
                if (type != QStringLiteral("plain text document"))
                    ++failures;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(FileIconsTest, IconLookupGivesSmallTypeIcons) {
    QPixmap text, image;
    EXPECT_EQ(LoadFileIcon(QStringLiteral("a.txt"), text, QStringLiteral("DEFAULT")), QString());
    EXPECT_EQ(LoadFileIcon(QStringLiteral("b.png"), image, QStringLiteral("DEFAULT")), QString());
    ASSERT_FALSE(text.isNull());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(text.size(), QSize(16, 16));
    EXPECT_EQ(image.size(), QSize(16, 16));
    EXPECT_NE(text.toImage(), image.toImage());
    const std::optional<QPixmap> large = GetShellIcon(QStringLiteral("/x/ORVUZTEMP.TXT"), 2);
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->size(), QSize(32, 32));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(FileIconsTest, IconLookupFallbacksLeaveTheHolderAlone) {
    const QPixmap marker = DefaultDocumentPicture();
    ASSERT_FALSE(marker.isNull());
    for (const char *name : {"Makefile", "setup.exe", "SETUP.EXE", "Setup.Exe"}) {
        QPixmap holder = marker;
        EXPECT_EQ(LoadFileIcon(QString::fromUtf8(name), holder, QStringLiteral("DEFAULT")),
                  QStringLiteral("DEFAULT"))
            << name;
        EXPECT_EQ(holder.cacheKey(), marker.cacheKey()) << name;
    }
    // No temporary folder: the fallback text, the holder untouched.
    NoTempFolder();
    QPixmap holder = marker;
    EXPECT_EQ(LoadFileIcon(QStringLiteral("a.txt"), holder, QStringLiteral("fallback")),
              QStringLiteral("fallback"));
    EXPECT_EQ(holder.cacheKey(), marker.cacheKey());
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(FileIconsTest, TypeWithoutAnyIconEmptiesTheHolder) {
    // A desktop theme without the type's icons: the control's own theme
    // still has the common families, and a type it lacks gets no picture
    // (which counts as found, so no default icon either).
    QPixmap warmUp;  // lets the lookup pick its theme before the test replaces it
    LoadFileIcon(QStringLiteral("warm.txt"), warmUp, QStringLiteral("D"));
    const QString savedTheme = QIcon::themeName();
    QIcon::setThemeName(QStringLiteral("kivzip-test-no-such-theme"));
    QPixmap text, unknown = DefaultDocumentPicture();
    const QString textResult = LoadFileIcon(QStringLiteral("a.txt"), text, QStringLiteral("D"));
    const QString unknownResult =
        LoadFileIcon(QStringLiteral("a.qqzz"), unknown, QStringLiteral("D"));
    QIcon::setThemeName(savedTheme);
    EXPECT_EQ(textResult, QString());
    EXPECT_EQ(text.size(), QSize(16, 16));
    EXPECT_EQ(unknownResult, QString());
    EXPECT_TRUE(unknown.isNull());
    EXPECT_TRUE(Leftovers().empty());
}

TEST(IconToPicture, NullIconGivesNothingAndOddSizesAreFitted) {
    EXPECT_FALSE(IconToPicture(QIcon()).has_value());
    QPixmap wide(40, 10);
    wide.fill(Qt::red);
    const std::optional<QPixmap> picture = IconToPicture(QIcon(wide), 16);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->size(), QSize(16, 16));
}
