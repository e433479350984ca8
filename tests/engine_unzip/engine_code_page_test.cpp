// Names without the UTF-8 flag in the code page the host names
// (UnzipOptions.name_code_page): listed, matched and extracted under their
// real names; 0 keeps CP437; flagged names are never touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>

#include "engine_harness.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

// One entry per code page, its name written in that page without the UTF-8
// flag, as MS-DOS and Windows writers leave them.
struct LegacyName {
    int32_t codePage;
    const char *codec;  // Python's name of the code page
    const char *name;   // what the entry is called
};

const LegacyName kNames[] = {
    {866, "cp866", "Привет/файл.txt"},      {1251, "cp1251", "Документы/Ёлка.txt"},
    {932, "cp932", "ソフト/表示.txt"},  // second bytes 0x5c, not backslashes
    {936, "cp936", "中文/文件.txt"},        {949, "cp949", "한국어/파일.txt"},
    {1252, "cp1252", "café/naïve ñ €.txt"},
};

TEST(EngineCodePages, ChosenCodePageDecidesLegacyNames) {
    TempDir tmp;
    std::string entries;
    for (const LegacyName &n : kNames)
        entries += std::string("dict(name='") + n.name + "'.encode('" + n.codec +
                   "'), data=b'one', made_by=0x0014),\n";
    const auto made =
        RunPython(std::string(kPythonZipHelpers) + "raw_zip(sys.argv[1], [\n" + entries +
                      "dict(name='flagged é.txt'.encode(), data=b'three', "
                      "flags=0x800, made_by=0x0014)])\n",
                  {(tmp / "names.zip").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const size_t count = std::size(kNames) + 1;

    JobSpec cp437 = ListSpec(tmp / "names.zip");
    const JobRecord asCp437 = RunEngine(cp437);
    ASSERT_EQ(asCp437.listed.size(), count) << asCp437.AllText();
    EXPECT_EQ(asCp437.listed[0].path, "Åα¿óÑΓ/Σá⌐½.txt");  // the same bytes read as CP437
    for (size_t i = 0; i < std::size(kNames); ++i) {
        JobSpec list = ListSpec(tmp / "names.zip");
        list.options.name_code_page = kNames[i].codePage;
        const JobRecord listed = RunEngine(list);
        ASSERT_EQ(listed.status, 0) << kNames[i].codePage << listed.AllText();
        ASSERT_EQ(listed.listed.size(), count);
        EXPECT_EQ(listed.listed[i].path, kNames[i].name) << kNames[i].codePage;
        EXPECT_EQ(listed.listed[count - 1].path, "flagged é.txt") << kNames[i].codePage;
    }

    JobSpec extract = ExtractSpec(tmp / "names.zip", tmp / "out");
    extract.options.name_code_page = 932;
    extract.includes = {"ソフト/*"};
    const JobRecord job = RunEngine(extract);
    EXPECT_EQ(job.status, 0) << job.AllText();
    EXPECT_EQ(ReadTree(tmp / "out"),
              (std::map<std::string, std::string>{{"ソフト/", ""}, {"ソフト/表示.txt", "one"}}));

    JobSpec unknown = ListSpec(tmp / "names.zip");
    unknown.options.name_code_page = 4711;
    const JobRecord refused = RunEngine(unknown);
    EXPECT_EQ(refused.status, KIVUNZIP_ERR_BAD_OPTIONS);
    EXPECT_EQ(refused.AllText(), "error: code page 4711 is not known on this system\n");
}

}  // namespace
