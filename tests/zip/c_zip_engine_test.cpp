// cZip driving the real zip engine: Zip adds entries, Delete removes the
// matching ones and leaves the object ready to add again.
#include <gtest/gtest.h>

#include <QDir>

#include "bridges/zip/c_zip.h"
#include "control_test_env.h"
#include "runtime/control_globals.h"

namespace {

namespace fs = std::filesystem;

std::string Names(const fs::path &archive) {
    const auto listed = kivtest::RunPython(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print(' '.join(sorted(z.namelist())))\n",
        {archive.string()});
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    return listed.output;
}

TEST(cZipEngineTest, ZipThenDeleteThenZipAgain) {
    const QString before = QDir::currentPath();
    kivtest::ControlTestEnvironment env;
    if (!env.HaveEngine("kivzip.dll"))
        GTEST_SKIP() << "the zip engine is not built";
    kiv::g_sSystemFolder = QString::fromStdString(env.SystemDir().string()) + u'/';
    const fs::path work = env.WorkDir();
    for (const char *name : {"keep.txt", "drop.txt", "drop.md"})
        kivtest::WriteFile(work / name, std::string("content of ") + name);
    const fs::path archive = work / "a.zip";

    cZip zip;
    zip.setBasePath(QString::fromStdString(work.string()));
    zip.setZipFile(QString::fromStdString(archive.string()));
    zip.AddFileSpec(QStringLiteral("*.*"));
    ASSERT_EQ(zip.Zip(), 0);
    EXPECT_EQ(Names(archive), "drop.md drop.txt keep.txt\n");
    EXPECT_EQ(kivtest::Run({"unzip", "-tq", archive.string()}).exitCode, 0);

    zip.ClearFileSpecs();
    zip.AddFileSpec(QStringLiteral("drop.*"));
    zip.Delete();
    EXPECT_EQ(Names(archive), "keep.txt\n");
    EXPECT_EQ(zip.Options().fDeleteEntries, 0);

    ASSERT_EQ(zip.Zip(), 0);  // adds the files again
    EXPECT_EQ(Names(archive), "drop.md drop.txt keep.txt\n");
    QDir::setCurrent(before);
}

}  // namespace
