// Names without the UTF-8 flag in the code page the host names
// (UnzipOptions.name_code_page): listed, matched and extracted under their
// real names; 0 keeps CP437; flagged names are never touched.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_harness.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

TEST(EngineCodePages, ChosenCodePageDecidesLegacyNames) {
    TempDir tmp;
    const auto made = RunPython(std::string(kPythonZipHelpers) + R"PY(
raw_zip(sys.argv[1], [
  dict(name='Привет/файл.txt'.encode('cp866'), data=b'one', made_by=0x0014),
  dict(name='日本.txt'.encode('cp932'), data=b'two', made_by=0x0014),
  dict(name='flagged é.txt'.encode(), data=b'three', flags=0x800, made_by=0x0014),
])
)PY",
                                {(tmp / "names.zip").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    struct Case {
        int32_t codePage;
        std::string first, second;
    };
    const Case cases[] = {
        {0, "Åα¿óÑΓ/Σá⌐½.txt", ""},  // the same bytes read as CP437
        {866, "Привет/файл.txt", ""},
        {932, "", "日本.txt"},
    };
    for (const Case &c : cases) {
        JobSpec list = ListSpec(tmp / "names.zip");
        list.options.name_code_page = c.codePage;
        const JobRecord listed = RunEngine(list);
        ASSERT_EQ(listed.status, 0) << c.codePage << listed.AllText();
        ASSERT_EQ(listed.listed.size(), 3u);
        if (!c.first.empty()) {
            EXPECT_EQ(listed.listed[0].path, c.first) << c.codePage;
        }
        if (!c.second.empty()) {
            EXPECT_EQ(listed.listed[1].path, c.second) << c.codePage;
        }
        EXPECT_EQ(listed.listed[2].path, "flagged é.txt") << c.codePage;
    }

    JobSpec extract = ExtractSpec(tmp / "names.zip", tmp / "out");
    extract.options.name_code_page = 866;
    extract.includes = {"Привет/*"};
    const JobRecord job = RunEngine(extract);
    EXPECT_EQ(job.status, 0) << job.AllText();
    EXPECT_EQ(ReadFile(tmp / "out/Привет/файл.txt"), "one");

    JobSpec unknown = ListSpec(tmp / "names.zip");
    unknown.options.name_code_page = 4711;
    const JobRecord refused = RunEngine(unknown);
    EXPECT_EQ(refused.status, KIVUNZIP_ERR_BAD_OPTIONS);
    EXPECT_EQ(refused.AllText(), "error: code page 4711 is not known on this system\n");
}

}  // namespace
