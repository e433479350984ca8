// Injected I/O faults (libfiu) at every call each kind of job makes: see
// fault_runner.cpp for what is failed and what is checked. Each kind runs in
// its own process under the POSIX preload library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "test_support.h"

extern char **environ;

namespace {

constexpr const char *kPreload = "/usr/lib/fiu/fiu_posix_preload.so";

struct Outcome {
    int exitCode = -1;
    std::string output;
};

Outcome RunUnderFiu(const std::string &job, const std::string &scratch, std::string mode) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "LD_PRELOAD=", 11) != 0 && strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("LD_PRELOAD=") + kPreload);
    // Under AddressSanitizer the preload library comes before its runtime.
    const char *asan = getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "verify_asan_link_order=0");
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string out = scratch + "/runner.out";
    std::string runner = KIVZIP_FAULT_RUNNER, jobArg = job, dir = scratch + "/fixture";
    std::vector<char *> argv = {runner.data(), mode.data(), jobArg.data(), dir.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    Outcome o;
    if (posix_spawn(&pid, runner.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    o.output = text.str();
    return o;
}

// One kind of job under faults: "faults" fails each call it makes in turn;
// "skipread" fails each read of a job that skips unreadable files (see
// SkipUnreadableAtEveryRead in fault_runner.cpp).
struct FaultCase {
    const char *job;
    const char *mode;
};

void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.job << " " << c.mode;
}

class InjectedFaults : public ::testing::TestWithParam<FaultCase> {};

}  // namespace

TEST_P(InjectedFaults, LoseNothingAtAnyCall) {
#if defined(__SANITIZE_ADDRESS__)
    // The preload library's allocator wrappers crash AddressSanitizer's
    // runtime at start-up (tried): the faults run in the plain build.
    GTEST_SKIP() << "libfiu's preload library cannot run under AddressSanitizer";
#endif
    if (access(kPreload, R_OK) != 0)
        GTEST_SKIP() << kPreload << " is missing (Debian package libfiu0)";
    kivtest::TempDir tmp;
    Outcome o = RunUnderFiu(GetParam().job, tmp.path().string(), GetParam().mode);
    EXPECT_EQ(o.exitCode, 0) << o.output;
    const size_t summary = o.output.find("SUMMARY");
    EXPECT_NE(summary, std::string::npos) << o.output;
    // The counts go to the test log.
    std::cout << o.output.substr(summary == std::string::npos ? 0 : summary);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, InjectedFaults,
    ::testing::Values(FaultCase{"create", "faults"}, FaultCase{"update", "faults"},
                      FaultCase{"freshen", "faults"}, FaultCase{"delete", "faults"},
                      FaultCase{"append", "faults"}, FaultCase{"extract", "faults"},
                      FaultCase{"create", "skipread"}),
    [](const auto &info) {
        const std::string mode = info.param.mode;
        return std::string(info.param.job) + (mode == "faults" ? "" : "_" + mode);
    });
