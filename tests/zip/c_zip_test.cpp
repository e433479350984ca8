// cZip's properties and their fields in the engine's option record, its file
// pattern list, and Delete's flag handling.
#include "bridges/zip/c_zip.h"

#include <gtest/gtest.h>

#include <functional>

#include "fake_engine_fixture.h"
#include "runtime/kiv_error.h"

namespace {

using Options = cZip::ZipOptions;

TEST(cZipTest, FreshObjectDefaults) {
    cZip zip;
    EXPECT_EQ(zip.MessageLevel(), 2);
    EXPECT_FALSE(zip.StoreDirectories());
    EXPECT_FALSE(zip.StoreFolderNames());
    EXPECT_FALSE(zip.RecurseSubDirs());
    EXPECT_TRUE(zip.Success());
    EXPECT_EQ(zip.FileSpecCount(), 0);
    EXPECT_EQ(zip.CompressionLevel(), 0);
    EXPECT_TRUE(zip.ZipFile().isEmpty());
    EXPECT_TRUE(zip.BasePath().isEmpty());

    const Options &o = zip.Options();
    EXPECT_FALSE(o.szRootDir.has_value());
    EXPECT_EQ(o.fNoDirEntries, 1);
    EXPECT_EQ(o.fJunkDir, 1);
    EXPECT_EQ(o.fRecurse, 0);
    EXPECT_EQ(o.fVerbose + o.fQuiet + o.fEncrypt + o.fSystem + o.fVolume + o.fCRLF_LF + o.fLF_CRLF +
                  o.fGrow + o.fDeleteEntries + o.fUpdate + o.fFreshen + o.fComment,
              0);
}

struct FlagCase {
    const char *name;
    std::function<void(cZip &, bool)> set;
    std::function<bool(const cZip &)> get;
    std::function<int32_t(const Options &)> field;
    int32_t whenTrue;
    int32_t whenFalse;
};

void PrintTo(const FlagCase &c, std::ostream *os) {
    *os << c.name;
}

class cZipFlagTest : public testing::TestWithParam<FlagCase> {};

TEST_P(cZipFlagTest, WritesItsFieldAndReadsBack) {
    const FlagCase &c = GetParam();
    cZip zip;
    c.set(zip, true);
    EXPECT_TRUE(c.get(zip));
    EXPECT_EQ(c.field(zip.Options()), c.whenTrue);
    c.set(zip, false);
    EXPECT_FALSE(c.get(zip));
    EXPECT_EQ(c.field(zip.Options()), c.whenFalse);
}

#define FLAG(prop, field, t, f)                                                  \
    FlagCase {                                                                   \
#prop, [](cZip &z, bool b) { z.set##prop(b); },                                \
            [](const cZip &z) { return z.prop(); },                                    \
            [](const Options &o) { return static_cast<int32_t>(o.field); }, t, f \
    }

INSTANTIATE_TEST_SUITE_P(
    Properties, cZipFlagTest,
    testing::Values(FLAG(Encrypt, fEncrypt, 1, 0), FLAG(AddComment, fComment, 1, 0),
                    FLAG(IncludeSystemAndHiddenFiles, fSystem, 1, 0),
                    FLAG(StoreVolumeLabel, fVolume, 1, 0),
                    FLAG(StoreDirectories, fNoDirEntries, 0, 1),
                    FLAG(StoreFolderNames, fJunkDir, 0, 1), FLAG(RecurseSubDirs, fRecurse, 2, 0),
                    FLAG(UpdateOnlyIfNewer, fUpdate, 1, 0), FLAG(FreshenFiles, fFreshen, 1, 0),
                    FLAG(ConvertCRLFToLF, fCRLF_LF, 1, 0), FLAG(ConvertLFToCRLF, fLF_CRLF, 1, 0),
                    FLAG(AllowAppend, fGrow, 1, 0)),
    [](const testing::TestParamInfo<FlagCase> &info) { return std::string(info.param.name); });

#undef FLAG

TEST(cZipTest, MessageLevelSetsVerboseAndQuiet) {
    cZip zip;
    struct {
        int32_t level, verbose, quiet;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 0}};
    for (const auto &c : cases) {
        zip.setMessageLevel(c.level);
        EXPECT_EQ(zip.MessageLevel(), c.level);
        EXPECT_EQ(zip.Options().fVerbose, c.verbose) << c.level;
        EXPECT_EQ(zip.Options().fQuiet, c.quiet) << c.level;
    }
    zip.setMessageLevel(1);
    for (int32_t other : {7, -1, 3}) {
        zip.setMessageLevel(other);
        EXPECT_EQ(zip.MessageLevel(), 1) << other;
        EXPECT_EQ(zip.Options().fQuiet, 1) << other;
    }
}

TEST(cZipTest, CompressionLevelOutsideAByteIsRefusedAndKeepsTheOldValue) {
    cZip zip;
    zip.setCompressionLevel('7');
    EXPECT_EQ(zip.Options().fLevel, '7');
    for (int16_t bad : {int16_t{300}, int16_t{256}, int16_t{-1}}) {
        try {
            zip.setCompressionLevel(bad);
            ADD_FAILURE() << "level " << bad << " accepted";
        } catch (const kiv::KivError &e) {
            EXPECT_EQ(e.Source(), QStringLiteral("Kiv_ZipControl.OrvZip"));
            EXPECT_NE(e.Number(), 0);
            EXPECT_FALSE(e.Description().isEmpty());
        }
        EXPECT_EQ(zip.CompressionLevel(), '7');
    }
    zip.setCompressionLevel(255);
    EXPECT_EQ(zip.CompressionLevel(), 255);
    zip.setCompressionLevel(0);
    EXPECT_EQ(zip.CompressionLevel(), 0);
}

TEST(cZipTest, FileSpecsKeepOrderDuplicatesAndBlanks) {
    cZip zip;
    EXPECT_EQ(zip.AddFileSpec(QStringLiteral("a.txt")), 0);
    EXPECT_EQ(zip.AddFileSpec(QStringLiteral("a.txt")), 0);
    EXPECT_EQ(zip.AddFileSpec(QStringLiteral("  b c.txt ")), 0);
    ASSERT_EQ(zip.FileSpecCount(), 3);
    EXPECT_EQ(zip.FileSpec(1), QStringLiteral("a.txt"));
    EXPECT_EQ(zip.FileSpec(2), QStringLiteral("a.txt"));
    EXPECT_EQ(zip.FileSpec(3), QStringLiteral("  b c.txt "));
    EXPECT_THROW(zip.FileSpec(0), kiv::KivError);
    EXPECT_THROW(zip.FileSpec(4), kiv::KivError);
    zip.ClearFileSpecs();
    EXPECT_EQ(zip.FileSpecCount(), 0);
    EXPECT_THROW(zip.FileSpec(1), kiv::KivError);
}

TEST(cZipTest, SettingsStayBetweenJobs) {
    kivtest::FakeZipEngine engine;
    engine.State().status = 13;
    cZip zip;
    zip.setZipFile(QStringLiteral("/nowhere/a.zip"));
    zip.setEncrypt(true);
    zip.setCompressionLevel('3');
    zip.AddFileSpec(QStringLiteral("x"));
    EXPECT_EQ(zip.Zip(), 13);
    EXPECT_TRUE(zip.Success());
    EXPECT_EQ(zip.ZipFile(), QStringLiteral("/nowhere/a.zip"));
    EXPECT_TRUE(zip.Encrypt());
    EXPECT_EQ(zip.CompressionLevel(), '3');
    EXPECT_EQ(zip.FileSpecCount(), 1);
}

TEST(cZipTest, DeleteRunsWithTheDeleteFlagAndClearsItOnEveryPath) {
    kivtest::FakeZipEngine engine;
    cZip zip;
    zip.AddFileSpec(QStringLiteral("old.txt"));
    engine.State().status = 12;  // discarded
    zip.Delete();
    ASSERT_EQ(engine.State().count, 1);
    EXPECT_EQ(engine.State().flags[17], 1);  // offset 80: delete the matching entries
    EXPECT_EQ(zip.Options().fDeleteEntries, 0);

    zip.Zip();
    EXPECT_EQ(engine.State().flags[17], 0);

    // A job that cannot start clears it too.
    for (int i = 0; i < 1100; ++i) zip.AddFileSpec(QStringLiteral("f%1").arg(i));
    EXPECT_THROW(zip.Delete(), kiv::KivError);
    EXPECT_EQ(zip.Options().fDeleteEntries, 0);
}

}  // namespace
