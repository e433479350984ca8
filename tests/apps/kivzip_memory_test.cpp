// Extraction under an address-space limit (as `ulimit -v` sets it) of small
// entries whose data declares large decoder states: Zstandard windows, LZMA
// and xz dictionaries, bzip2 blocks, PPMd heaps. Each entry's state counts
// in the engine's budget as its header declares it, so entries that do not
// fit together wait for each other, and one that does not fit beside any
// other runs alone: every entry comes out byte for byte and none fails as
// out of memory, where charging a typical state for each let sixteen
// gigabyte windows be allocated at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {
namespace fs = std::filesystem;

// What a run of the tool did, and the most memory it had resident.
struct LimitedRun {
    int exitCode = -1;
    std::string output;
    uint64_t peakRss = 0;  // bytes
};

// Runs the tool in a child process whose address space is limited to
// `limit` bytes, with KIVZIP_ZSTD_WINDOW_LOG set to `windowLog` (unset when
// null).
LimitedRun RunLimited(const std::vector<std::string> &args, uint64_t limit, const char *windowLog,
                      const fs::path &log) {
    std::vector<std::string> argv{KIVZIP_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    for (auto &a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        const rlimit as{limit, limit};
        setrlimit(RLIMIT_AS, &as);
        if (windowLog)
            setenv("KIVZIP_ZSTD_WINDOW_LOG", windowLog, 1);
        else
            unsetenv("KIVZIP_ZSTD_WINDOW_LOG");
        execv(cargv[0], cargv.data());
        _exit(127);
    }
    LimitedRun r;
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = kivtest::ReadFile(log);
    r.peakRss = uint64_t(usage.ru_maxrss) * 1024;
    return r;
}

constexpr uint64_t kMiB = 1ull << 20;
// What the process takes besides its decoders' states: its libraries, the
// workers' stacks and the C library's per-thread heaps (reserved 64 MiB
// each), whatever the machine's number of cores up to the engine's 16.
constexpr uint64_t kProcessRoom = 1024 * kMiB;
// Small entries touch little of what their decoders reserve.
constexpr uint64_t kMaxResident = 256 * kMiB;

struct WindowCase {
    const char *label;
    const char *kind;                 // tests/support/python/window_zip.py
    int param;                        // window log, dictionary or heap in MiB, bzip2 level
    int count;                        // entries, each declaring that state
    size_t size;                      // bytes of each entry
    const char *tool;                 // what the fixture needs
    uint64_t state;                   // what one entry's decoder takes, about
    const char *windowLog = nullptr;  // KIVZIP_ZSTD_WINDOW_LOG
    const char *refusal = nullptr;    // every entry refused with this
};

const WindowCase kWindowCases[] = {
    {"zstd_8MiB_x16", "zstd", 23, 16, 33000, "zstd", 8 * kMiB},
    {"zstd_64MiB_x16", "zstd", 26, 16, 33000, "zstd", 64 * kMiB},
    {"zstd_128MiB_x4", "zstd", 27, 4, 33000, "zstd", 128 * kMiB},
    {"zstd_128MiB_x16", "zstd", 27, 16, 33000, "zstd", 128 * kMiB},
    {"zstd_256MiB_above_the_limit", "zstd", 28, 2, 33000, "zstd", 0, nullptr,
     "Zstandard window larger than the limit of 128 MiB (KIVZIP_ZSTD_WINDOW_LOG)"},
    {"zstd_256MiB_limit_raised_x16", "zstd", 28, 16, 33000, "zstd", 256 * kMiB, "28"},
    {"zstd_1GiB_x4", "zstd", 30, 4, 33000, "zstd", 1024 * kMiB, "30"},
    {"zstd_1GiB_x16", "zstd", 30, 16, 33000, "zstd", 1024 * kMiB, "30"},
    // Streamed entries (above 32 MiB) are handed over one by one.
    {"zstd_1GiB_streamed_x4", "zstd", 30, 4, 34000000, "zstd", 1024 * kMiB, "30"},
    // A dictionary larger than the content is never allocated.
    {"lzma_4GiB_dictionary_x16", "lzma", 4095, 16, 33000, "python3", 0},
    {"lzma_64MiB_dictionary_x4", "lzma", 64, 4, 4000000, "python3", 4 * kMiB},
    {"xz_64MiB_dictionary_x16", "xz", 64, 16, 33000, "python3", 64 * kMiB},
    {"bzip2_9_x16", "bzip2", 9, 16, 33000, "python3", 4 * kMiB},
    {"ppmd_256MiB_x16", "ppmd", 256, 16, 33000, "7zz", 256 * kMiB},
};

class WindowTable : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowTable, EveryEntryExtractsUnderTheLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#endif
    const WindowCase &c = GetParam();
    if (!kivtest::HaveTool(c.tool))
        GTEST_SKIP() << "needs " << c.tool;
    kivtest::TempDir tmp;
    setenv("KIVZIP_SYSTEM_DIR", (tmp / "system").c_str(), 1);
    setenv("KIVZIP_USER_STORE", (tmp / "user.db").c_str(), 1);
    setenv("KIVZIP_MACHINE_STORE", (tmp / "machine.db").c_str(), 1);
    const fs::path archive = tmp / "w.zip", sources = tmp / "sources", out = tmp / "out";
    const auto made = kivtest::Run(
        {"python3", std::string(kivtest::PythonModulesDir()) + "/window_zip.py", archive, sources,
         c.kind, std::to_string(c.param), std::to_string(c.count), std::to_string(c.size)});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    if (kivtest::HaveTool("7zz")) {
        const auto tested = kivtest::Run({"7zz", "t", "-bso0", "-bsp0", archive});
        ASSERT_EQ(tested.exitCode, 0) << "the fixture is no sound archive: " << tested.output;
    }

    const uint64_t limit = c.state + kProcessRoom;
    const LimitedRun r =
        RunLimited({"extract", archive, "-d", out}, limit, c.windowLog, tmp / "log");
    EXPECT_EQ(r.output.find("out of memory"), std::string::npos) << r.output;
    EXPECT_LE(r.peakRss, kMaxResident);
    std::vector<std::string> names;
    for (int k = 0; k < c.count; ++k) names.push_back((k < 10 ? "e0" : "e") + std::to_string(k));
    if (c.refusal) {
        EXPECT_NE(r.exitCode, 0);
        for (const auto &name : names) {
            EXPECT_NE(r.output.find(name + ": " + c.refusal), std::string::npos) << r.output;
            EXPECT_FALSE(fs::exists(out / name)) << name;
        }
        return;
    }
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const auto &name : names)
        EXPECT_TRUE(kivtest::ReadFile(out / name) == kivtest::ReadFile(sources / name)) << name;
}

INSTANTIATE_TEST_SUITE_P(Decoders, WindowTable, testing::ValuesIn(kWindowCases),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
