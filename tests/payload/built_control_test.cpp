// The control's file as the build makes it, and a control created on a
// machine whose system folder lacks the engines. Like any host, these tests
// reach the control through its public interface only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "control/kiv_zip.h"
#include "payload_test_support.h"

namespace {

using namespace paytest;

int64_t NumberAt(const std::string &file, int64_t pos) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(file.at(pos - 1 + i));
    return static_cast<int32_t>(v);
}

const fs::path kCombined = KIVZIP_TEST_COMBINED_CONTROL;
const fs::path kImage = KIVZIP_TEST_CONTROL_IMAGE;

// The engines the build appended, in their order in the file, with the
// engine files they were made from.
struct CarriedEngine {
    std::string name;
    fs::path file;
};

std::vector<CarriedEngine> CarriedEngines() {
    std::vector<CarriedEngine> engines;
    const std::string all = KIVZIP_TEST_CARRIED_ENGINES;
    for (size_t start = 0; start < all.size();) {
        const size_t comma = std::min(all.find(',', start), all.size());
        const std::string item = all.substr(start, comma - start);
        const size_t eq = item.find('=');
        engines.push_back({item.substr(0, eq), item.substr(eq + 1)});
        start = comma + 1;
    }
    return engines;
}

// Read independently of the reader under test: the image, then each engine
// with one zero byte after it, the table, the trailer.
TEST(BuiltControl, CarriesBothEnginesAfterItsImage) {
    const std::string file = kivtest::ReadFile(kCombined);
    const std::string image = kivtest::ReadFile(kImage);
    ASSERT_GE(file.size(), image.size() + 4);
    EXPECT_TRUE(file.compare(0, image.size(), image) == 0) << "the image is not the file's start";

    const int64_t length = static_cast<int64_t>(file.size());
    const std::vector<CarriedEngine> carried = CarriedEngines();
    if (carried.empty()) {
        EXPECT_EQ(NumberAt(file, length - 3), 0) << "no engines: no table";
        EXPECT_EQ(file.size(), image.size() + 4);
        return;
    }
    EXPECT_EQ(carried.front().name, "kivunzip.dll");
    int64_t p = NumberAt(file, length - 3);
    int64_t expectedPosition = static_cast<int64_t>(image.size()) + 1;
    for (const auto &[name, engineFile] : carried) {
        SCOPED_TRACE(name);
        const std::string engine = kivtest::ReadFile(engineFile);
        ASSERT_FALSE(engine.empty()) << "engine not built";
        const int64_t position = NumberAt(file, p);
        const int64_t size = NumberAt(file, p + 4);
        EXPECT_EQ(position, expectedPosition);
        ASSERT_EQ(size, static_cast<int64_t>(engine.size()));
        EXPECT_TRUE(file.compare(position - 1, size, engine) == 0);
        EXPECT_EQ(file.at(position - 1 + size), '\0');
        EXPECT_EQ(file.substr(p + 7, name.size() + 5), name + std::string(5, '\0'));
        expectedPosition = position + size + 1;
        p += 13 + static_cast<int64_t>(name.size());
    }
    EXPECT_EQ(NumberAt(file, length - 3), expectedPosition) << "the table follows the last engine";
    EXPECT_EQ(p, length - 3) << "the trailer follows the last entry";
}

// Programs linking the control load the combined file, not the bare image.
TEST(BuiltControl, IsTheLibraryThatIsLoaded) {
    Dl_info info{};
    ASSERT_NE(::dladdr(static_cast<const void *>(&Kiv_Zip::staticMetaObject), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    EXPECT_EQ(fs::canonical(info.dli_fname), fs::canonical(kCombined));
}

// Hosts see the control and the hook for its questions; every other part of
// the library (the wrappers, the platform layer, the payload reader, template
// code it instantiates) stays inside.
TEST(BuiltControl, ExportsOnlyItsPublicInterface) {
    if (!kivtest::HaveTool("nm"))
        GTEST_SKIP() << "nm missing";
    const std::vector<std::string> names = kivtest::ExportedSymbols(kCombined, true);
    const std::vector<std::string> classes = {"Kiv_Zip", "kiv::OverwriteQuestion",
                                              "kiv::PasswordQuestion", "kiv::DialogFactory",
                                              "kiv::DefaultDialogFactory"};
    auto isPublic = [&](const std::string &name) {
        for (const std::string &c : classes) {
            for (const std::string &prefix :
                 {c + "::", "vtable for " + c, "typeinfo for " + c, "typeinfo name for " + c})
                if (name.rfind(prefix, 0) == 0)
                    return true;
        }
        return false;
    };
    for (const std::string &name : names) EXPECT_TRUE(isPublic(name)) << name;
    // What a host needs is there.
    for (const char *wanted :
         {"Kiv_Zip::staticMetaObject", "vtable for Kiv_Zip", "kiv::DialogFactory::Current()",
          "kiv::DialogFactory::Install(std::unique_ptr<kiv::DialogFactory, "
          "std::default_delete<kiv::DialogFactory> >)"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
    const bool hasUnzipFile = std::any_of(names.begin(), names.end(), [](const std::string &n) {
        return n.rfind("Kiv_Zip::UnzipFile(", 0) == 0;
    });
    EXPECT_TRUE(hasUnzipFile);
}

kivtest::CommandResult MakeArchive(const fs::path &zip) {
    return kivtest::RunPython(
        "import zipfile,sys\n"
        "with zipfile.ZipFile(sys.argv[1],'w') as z: z.writestr('a.txt','hello')\n",
        {zip.string()});
}

// The control's creation writes the engines into an empty system folder.
class CreatedControl : public testing::Test {
  protected:
    void SetUp() override {
        ::setenv("KIVZIP_USER_STORE", (scratch / "user.db").c_str(), 1);
        ::setenv("KIVZIP_MACHINE_STORE", (scratch / "machine.db").c_str(), 1);
    }
    kivtest::TempDir scratch;
};

TEST_F(CreatedControl, WritesTheEnginesIntoAnEmptySystemFolder) {
    const fs::path system = scratch / "system";
    ::setenv("KIVZIP_SYSTEM_DIR", system.c_str(), 1);
    Kiv_Zip control;

    std::vector<std::string> names;
    bool haveUnzip = false;
    for (const auto &[name, engineFile] : CarriedEngines()) {
        names.push_back(name);
        haveUnzip = haveUnzip || name == "kivunzip.dll";
        EXPECT_TRUE(kivtest::ReadFile(system / name) == kivtest::ReadFile(engineFile)) << name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Listing(system), names);

    // The engine written out is the one the control then runs.
    if (!haveUnzip)
        return;
    ASSERT_EQ(MakeArchive(scratch / "a.zip").exitCode, 0);
    EXPECT_TRUE(control.UnzipFile(Q(scratch / "a.zip"), Q(scratch / "out")));
    EXPECT_EQ(kivtest::ReadFile(scratch / "out" / "a.txt"), "hello");
}

// Without a usable system folder the control still comes up; its jobs fail
// for want of an engine.
TEST_F(CreatedControl, WorksWithoutEnginesWhenTheFolderCannotBeWritten) {
    kivtest::WriteFile(scratch / "plain-file", "x");
    ::setenv("KIVZIP_SYSTEM_DIR", (scratch / "plain-file" / "system").c_str(), 1);
    ASSERT_EQ(MakeArchive(scratch / "a.zip").exitCode, 0);

    Kiv_Zip control;
    EXPECT_FALSE(control.UnzipFile(Q(scratch / "a.zip"), Q(scratch / "out")));
    EXPECT_FALSE(fs::exists(scratch / "out" / "a.txt"));
}

// A system folder the host may not write (an ordinary user's view of a folder
// that belongs to root): nothing is written there, and the host's extraction
// fails for want of the engine instead of running anything half-written.
TEST_F(CreatedControl, ReadOnlySystemFolderLeavesTheHostWithoutEngines) {
    const bool root = ::geteuid() == 0;
    if (root && !kivtest::HaveTool("setpriv"))
        GTEST_SKIP() << "setpriv is needed to drop root";
    // The helper user must reach everything but the system folder.
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
    const fs::path system = scratch / "system";
    const fs::path out = scratch / "out";
    fs::create_directory(system);
    fs::create_directory(out);
    fs::permissions(system, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(out, fs::perms::all);
    ASSERT_EQ(MakeArchive(scratch / "a.zip").exitCode, 0);
    if (!root)
        fs::permissions(system, fs::perms::owner_write, fs::perm_options::remove);

    std::vector<std::string> argv;
    if (root)
        argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    argv.insert(argv.end(), {"env", "KIVZIP_SYSTEM_DIR=" + system.string(),
                             "KIVZIP_USER_STORE=" + (out / "user.db").string(),
                             "KIVZIP_MACHINE_STORE=" + (out / "machine.db").string(),
                             "QT_QPA_PLATFORM=offscreen", KIVZIP_TEST_HOST,
                             (scratch / "a.zip").string(), out.string()});
    const kivtest::CommandResult run = kivtest::Run(argv);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("failed"), std::string::npos) << run.output;
    EXPECT_TRUE(Listing(system).empty());
    EXPECT_FALSE(fs::exists(out / "a.txt"));
}

}  // namespace
