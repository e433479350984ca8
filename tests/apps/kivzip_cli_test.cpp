// The command-line host run as a program on archives made by other tools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {
namespace fs = std::filesystem;

using kivtest::RunPython;

// Runs kivzip with a private system folder and settings store.
class Cli : public testing::Test {
  protected:
    void SetUp() override {
        setenv("KIVZIP_SYSTEM_DIR", (tmp_ / "system").c_str(), 1);
        setenv("KIVZIP_USER_STORE", (tmp_ / "user.db").c_str(), 1);
        setenv("KIVZIP_MACHINE_STORE", (tmp_ / "machine.db").c_str(), 1);
    }

    kivtest::CommandResult kivzip(std::vector<std::string> args, const std::string &input = {}) {
        args.insert(args.begin(), KIVZIP_CLI);
        return kivtest::Run(args, input, tmp_.path());
    }

    // Answers the tool's terminal questions: each pair is (text to wait
    // for, line to type). Returns the exit code and everything shown.
    kivtest::CommandResult kivzipOnTerminal(const std::vector<std::string> &args,
                                            const std::vector<std::string> &dialogue) {
        static const char *script = R"(
import os, pty, select, sys, time
n = int(sys.argv[1]); argv = sys.argv[2:2 + n]; talk = sys.argv[2 + n:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(argv[0], argv)
seen = b''
def read_until(text):
    global seen
    deadline = time.time() + 30
    while text.encode() not in seen:
        left = deadline - time.time()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            sys.stdout.write('TIMEOUT waiting for %r\n' % text); return False
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            return False
        if not chunk: return False
        seen += chunk
    seen = seen.split(text.encode(), 1)[1]
    return True
for i in range(0, len(talk), 2):
    if not read_until(talk[i]): break
    os.write(fd, (talk[i + 1] + '\n').encode())
deadline = time.time() + 60
while True:
    left = deadline - time.time()
    if left <= 0 or not select.select([fd], [], [], left)[0]:
        sys.stdout.write('TIMEOUT waiting for the end\n')
        os.kill(pid, 9)
        break
    try:
        chunk = os.read(fd, 4096)
    except OSError:
        break
    if not chunk: break
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
)";
        std::vector<std::string> all{std::to_string(args.size() + 1), KIVZIP_CLI};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), dialogue.begin(), dialogue.end());
        return RunPython(script, all, tmp_.path());
    }

    // An archive written by Python's zipfile: name -> content.
    void makeZip(const fs::path &zip,
                 const std::vector<std::pair<std::string, std::string>> &files) {
        std::vector<std::string> args{zip.string()};
        for (const auto &[name, content] : files) {
            kivtest::WriteFile(tmp_ / "src" / name, content);
            args.push_back(name);
        }
        auto r = RunPython(
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "    for n in sys.argv[2:]: z.write('src/' + n, n)\n",
            args, tmp_.path());
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    kivtest::TempDir tmp_;
};

TEST_F(Cli, ListJsonAgreesWithZipfile) {
    makeZip(tmp_ / "a.zip", {{"readme.txt", std::string(1000, 'a')},
                             {"docs/guide.md", "# guide\n"},
                             {"bin/tool", kivtest::RandomData(3000)}});
    auto listed = kivzip({"list", "--json", (tmp_ / "a.zip").string()});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    kivtest::WriteFile(tmp_ / "listing.json", listed.output);
    auto check = RunPython(R"(
import json, sys, zipfile
rows = [json.loads(l) for l in open(sys.argv[2]) if l.strip()]
infos = [i for i in zipfile.ZipFile(sys.argv[1]).infolist() if not i.is_dir()]
assert len(rows) == len(infos), (rows, infos)
for n, (row, info) in enumerate(zip(rows, infos), 1):
    folder, _, name = info.filename.rpartition('/')
    assert row['number'] == n, row
    assert row['name'] == name and row['folder'] == folder, (row, info.filename)
    assert row['size'] == info.file_size and row['packed'] == info.compress_size, row
    y, m, d, hh, mm, _ = info.date_time
    assert row['date'] == '%04d-%02d-%02d' % (y, m, d), row
    assert row['time'] == '%02d:%02d' % (hh, mm), row
    assert row['encrypted'] is False
assert rows[0]['type'], rows[0]
)",
                           {(tmp_ / "a.zip").string(), (tmp_ / "listing.json").string()});
    EXPECT_EQ(check.exitCode, 0) << check.output << listed.output;
}

// Archiving needs the zip engine, which is built only where its sources are.
#define NEEDS_ZIP_ENGINE()                                \
    if (!fs::exists(kivtest::EngineDir() / "kivzip.dll")) \
    GTEST_SKIP() << "no zip engine"

TEST_F(Cli, CreateThenExtractRoundTrips) {
    NEEDS_ZIP_ENGINE();
    kivtest::WriteFile(tmp_ / "tree/a.txt", kivtest::TextLikeData(50000));
    kivtest::WriteFile(tmp_ / "tree/sub/b.bin", kivtest::RandomData(20000));
    kivtest::WriteFile(tmp_ / "tree/sub/deeper/c.txt", "c\n");
    auto created = kivzip({"create", "new.zip", "-r", "-c", "a comment", "tree"});
    ASSERT_EQ(created.exitCode, 0) << created.output;
    auto tested = kivtest::Run({"unzip", "-t", (tmp_ / "new.zip").string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    EXPECT_NE(tested.output.find("a comment"), std::string::npos) << tested.output;

    auto extracted = kivzip({"extract", "new.zip", "-d", "out"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    // Stored under the folder's own name, as the other archivers do.
    auto diff =
        kivtest::Run({"diff", "-r", (tmp_ / "tree").string(), (tmp_ / "out/tree").string()});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
}

TEST_F(Cli, ExtractsSelectedNamesOnly) {
    makeZip(tmp_ / "a.zip", {{"one.txt", "1"}, {"x/two.txt", "2"}, {"y/two.txt", "22"}});
    auto r = kivzip({"extract", "a.zip", "-d", "out", "TWO.TXT"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(fs::exists(tmp_ / "out/one.txt"));
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "out/x/two.txt"), "2");
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "out/y/two.txt"), "22");
}

struct ExitCase {
    const char *name;
    std::vector<std::string> args;
    int expected;
};

class CliExit : public Cli, public testing::WithParamInterface<ExitCase> {};

TEST_P(CliExit, ReportsTheStatusAsExitCode) {
    kivtest::WriteFile(tmp_ / "damaged.zip", kivtest::RandomData(5000));
    kivtest::WriteFile(tmp_ / "secret.txt", "top secret\n");
    ASSERT_EQ(
        kivtest::Run({"zip", "-q", "-P", "right", "locked.zip", "secret.txt"}, {}, tmp_.path())
            .exitCode,
        0);
    auto r = kivzip(GetParam().args);
    EXPECT_EQ(r.exitCode, GetParam().expected) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliExit,
    testing::Values(
        ExitCase{"MissingArchive", {"list", "missing.zip"}, 8},
        ExitCase{"MissingArchiveExtract", {"extract", "missing.zip"}, 8},
        ExitCase{"DamagedArchive", {"list", "damaged.zip"}, 3},
        ExitCase{"WrongPassword", {"extract", "locked.zip", "-d", "o", "-P", "bad"}, 82},
        ExitCase{"NoPasswordWithoutTerminal", {"extract", "locked.zip", "-d", "o"}, 82},
        ExitCase{"UnknownCommand", {"frobnicate"}, 100},
        ExitCase{"UnknownOption", {"list", "-x", "a.zip"}, 100},
        ExitCase{"ExtraArgument", {"list", "damaged.zip", "more.zip"}, 100},
        ExitCase{"StandardOutputArchive", {"create", "-", "secret.txt"}, 100},
        ExitCase{"LevelOutOfRange", {"create", "--level", "12", "n.zip", "secret.txt"}, 100},
        ExitCase{"CommandHelp", {"list", "--help"}, 0},
        ExitCase{"HelpForCommand", {"help", "create"}, 0},
        ExitCase{"MissingFileToAdd", {"create", "n.zip", "nothing.txt"}, 13}),
    [](const testing::TestParamInfo<ExitCase> &info) { return info.param.name; });

struct OverwriteCase {
    const char *name;
    std::vector<std::string> flags;
    std::string answer;  // empty: no question expected
    std::string expected;
};

class CliOverwrite : public Cli, public testing::WithParamInterface<OverwriteCase> {};

TEST_P(CliOverwrite, HonoursTheAnswer) {
    makeZip(tmp_ / "a.zip", {{"f.txt", "new"}});
    kivtest::WriteFile(tmp_ / "out/f.txt", "old");
    std::vector<std::string> args{"extract", "a.zip", "-d", "out"};
    args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
    std::vector<std::string> dialogue;
    if (!GetParam().answer.empty())
        dialogue = {"Overwrite?", GetParam().answer};
    auto r = kivzipOnTerminal(args, dialogue);
    EXPECT_EQ(r.output.find("TIMEOUT"), std::string::npos) << r.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "out/f.txt"), GetParam().expected) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliOverwrite,
    testing::Values(OverwriteCase{"Yes", {}, "y", "new"}, OverwriteCase{"All", {}, "A", "new"},
                    OverwriteCase{"No", {}, "n", "old"}, OverwriteCase{"Cancel", {}, "c", "old"},
                    OverwriteCase{"Force", {"-o"}, "", "new"},
                    OverwriteCase{"Never", {"-n"}, "", "old"}),
    [](const testing::TestParamInfo<OverwriteCase> &info) { return info.param.name; });

TEST_F(Cli, AsksForThePasswordOnTheTerminal) {
    kivtest::WriteFile(tmp_ / "secret.txt", "top secret\n");
    ASSERT_EQ(
        kivtest::Run({"zip", "-q", "-P", "right", "locked.zip", "secret.txt"}, {}, tmp_.path())
            .exitCode,
        0);
    auto r = kivzipOnTerminal({"extract", "locked.zip", "-d", "out"}, {"Password:", "right"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "out/secret.txt"), "top secret\n");
    // No echo: the typed password never shows on the terminal.
    EXPECT_EQ(r.output.find("right"), std::string::npos) << r.output;
}

TEST_F(Cli, CreatesAnEncryptedArchiveFromStdinPassword) {
    NEEDS_ZIP_ENGINE();
    kivtest::WriteFile(tmp_ / "s.txt", "secret text\n");
    auto r = kivzip({"create", "enc.zip", "--password-stdin", "s.txt"}, "pw123\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto t = kivtest::Run({"unzip", "-t", "-P", "pw123", (tmp_ / "enc.zip").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    auto bad = kivtest::Run({"unzip", "-t", "-P", "wrong", (tmp_ / "enc.zip").string()});
    EXPECT_NE(bad.exitCode, 0) << bad.output;
}

}  // namespace
