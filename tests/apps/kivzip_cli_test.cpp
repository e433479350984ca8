// The command-line host run as a program on archives made by other tools.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engines/unzip/kivunzip.h"
#include "engines/zip/kivzip.h"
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
        std::vector<std::string> argv{KIVZIP_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return onTerminal(argv, dialogue);
    }

    // Runs a program (full path first) on a pseudo-terminal, with the dialogue
    // as above.
    kivtest::CommandResult onTerminal(const std::vector<std::string> &argv,
                                      const std::vector<std::string> &dialogue = {}) {
        static const char *script = R"(
import os, pty, select, sys, time
n = int(sys.argv[1]); argv = sys.argv[2:2 + n]; talk = sys.argv[2 + n:]
pid, fd = pty.fork()
if pid == 0:
    os.execv(argv[0], argv)
seen = b''
shown = []  # everything the program wrote, given back as this script's output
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
        shown.append(chunk)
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
    shown.append(chunk)
_, status = os.waitpid(pid, 0)
sys.stdout.write(b''.join(shown).decode('utf-8', 'replace'))
sys.exit(os.waitstatus_to_exitcode(status))
)";
        std::vector<std::string> all{std::to_string(argv.size())};
        all.insert(all.end(), argv.begin(), argv.end());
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

    // locked.zip: secret.txt under the password "right"; the wrong passwords
    // the tests type are refused at the cipher's check.
    void makeLocked() {
        kivtest::MakeTraditionalZip(tmp_.path(), "locked.zip", "right", {"secret.txt"},
                                    {"bad", "wrong"});
    }

    kivtest::TempDir tmp_;
};

TEST_F(Cli, ListJsonAgreesWithZipfile) {
    // One entry in each method the writer knows, so the method and CRC-32
    // columns are checked per entry.
    auto made = RunPython(R"(
import sys, zipfile, random
data = random.Random(7).randbytes(3000)
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('readme.txt', 'a' * 1000, zipfile.ZIP_DEFLATED)
    z.writestr('docs/guide.md', '# guide\n', zipfile.ZIP_STORED)
    z.writestr('bin/tool', data, zipfile.ZIP_BZIP2)
    z.writestr('bin/tool.lz', data * 2, zipfile.ZIP_LZMA)
)",
                          {(tmp_ / "a.zip").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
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
    names = {0: 'Stored', 8: 'Deflated', 12: 'BZip2', 14: 'LZMA'}
    assert row['method'] == names[info.compress_type], (row, info.compress_type)
    assert row['crc'] == '%08x' % info.CRC, row
assert rows[0]['type'], rows[0]
)",
                           {(tmp_ / "a.zip").string(), (tmp_ / "listing.json").string()});
    EXPECT_EQ(check.exitCode, 0) << check.output << listed.output;

    // The verbose table shows the same per row, and the totals.
    auto table = kivzip({"list", "-v", (tmp_ / "a.zip").string()});
    ASSERT_EQ(table.exitCode, 0) << table.output;
    for (const char *row : {"Deflated", "Stored", "BZip2", "LZMA"})
        EXPECT_NE(table.output.find(row), std::string::npos) << row << table.output;
    EXPECT_NE(table.output.find("  4 files"), std::string::npos) << table.output;
}

// The tool as a user starts it (no platform named: it picks its own) on a
// table longer than the piece it prints at a time: every row once, in order,
// with its type, and the closing count.
TEST_F(Cli, ListsALongTableOnItsOwnPlatform) {
    auto made = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(12000):
        z.writestr('folder-%03d/entry-%05d-%s.txt' % (i // 100, i, 'x' * 60), '')
)",
                          {(tmp_ / "long.zip").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto listed =
        kivtest::Run({"env", "-u", "QT_QPA_PLATFORM", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                      KIVZIP_CLI, "list", (tmp_ / "long.zip").string()},
                     {}, tmp_.path());
    ASSERT_EQ(listed.exitCode, 0) << listed.output.substr(0, 2000);
    kivtest::WriteFile(tmp_ / "table.txt", listed.output);
    auto check = RunPython(R"(
import sys
lines = open(sys.argv[1]).read().split('\n')
rows = [l for l in lines if l.endswith('.txt')]
want = ['folder-%03d/entry-%05d-%s.txt' % (i // 100, i, 'x' * 60) for i in range(12000)]
assert [r.split()[-1] for r in rows] == want, rows[:3]
assert all('plain text document' in r for r in rows), rows[0]
assert '12000 files' in lines[-2], lines[-3:]
)",
                           {(tmp_ / "table.txt").string()});
    EXPECT_EQ(check.exitCode, 0) << check.output;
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

    // An update tells what it replaced from what it added.
    kivtest::WriteFile(tmp_ / "tree/a.txt", "newer\n");
    fs::last_write_time(tmp_ / "tree/a.txt",
                        fs::file_time_type::clock::now() + std::chrono::seconds(10));
    kivtest::WriteFile(tmp_ / "tree/new.txt", "new\n");
    auto updated = kivzip({"create", "new.zip", "-ru", "tree"});
    ASSERT_EQ(updated.exitCode, 0) << updated.output;
    EXPECT_NE(updated.output.find("kivzip: 1 entry added, 1 updated, 0 skipped, 0 failed"),
              std::string::npos)
        << updated.output;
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
    ASSERT_NO_FATAL_FAILURE(makeLocked());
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
        ExitCase{"ListOfDamagedWithPattern", {"list", "damaged.zip", "more.zip"}, 3},
        ExitCase{"RepairFromStandardInput", {"repair", "-", "fixed.zip"}, 100},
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
    ASSERT_NO_FATAL_FAILURE(makeLocked());
    auto r = kivzipOnTerminal({"extract", "locked.zip", "-d", "out"},
                              {"Password:", "wrong", "Password:", "right"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A wrong answer is called wrong before the question comes again.
    EXPECT_NE(r.output.find("kivzip: wrong password"), std::string::npos) << r.output;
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

// --aes writes AES-256 entries that 7zz and kivzip read; -e and -P alone keep
// the traditional cipher.
TEST_F(Cli, AesOnlyWhenAskedFor) {
    NEEDS_ZIP_ENGINE();
    kivtest::WriteFile(tmp_ / "s.txt", kivtest::TextLikeData(20000));
    ASSERT_EQ(kivzip({"create", "-q", "plain.zip", "-P", "pw", "s.txt"}).exitCode, 0);
    auto r = kivzip({"create", "-q", "aes.zip", "--aes", "--password-stdin", "s.txt"}, "pw\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const char *method =
        "import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).infolist()[0].compress_type)";
    EXPECT_EQ(kivtest::RunPython(method, {(tmp_ / "plain.zip").string()}).output, "8\n");
    EXPECT_EQ(kivtest::RunPython(method, {(tmp_ / "aes.zip").string()}).output, "99\n");
    auto t = kivtest::Run({"7zz", "t", "-ppw", (tmp_ / "aes.zip").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    r = kivzip({"extract", "-q", "aes.zip", "-d", "out", "-P", "pw"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "out/s.txt"), kivtest::TextLikeData(20000));
    EXPECT_EQ(kivzip({"create", "x.zip", "--aes", "s.txt"}).exitCode, 100);
}

// create -s writes the parts zip -s writes, which 7zz tests and zip -s 0
// joins; sizes zip -s takes are taken, others refused before anything is
// written, and a split archive is not changed.
TEST_F(Cli, CreatesSplitArchives) {
    NEEDS_ZIP_ENGINE();
    kivtest::WriteFile(tmp_ / "d/a.bin", kivtest::RandomData(250000, 1));
    kivtest::WriteFile(tmp_ / "d/b.txt", kivtest::TextLikeData(80000, 2));
    auto r = kivzip({"create", "-q", "-r", "--split", "100k", "s", "d"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const char *part : {"s.z01", "s.z02", "s.zip"})
        EXPECT_TRUE(fs::exists(tmp_ / part)) << part;
    EXPECT_FALSE(fs::exists(tmp_ / "s.z04"));
    EXPECT_LE(fs::file_size(tmp_ / "s.z01"), 100u * 1024);
    auto t = kivtest::Run({"7zz", "t", (tmp_ / "s.zip").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    auto join = kivtest::Run({"zip", "-q", "-s", "0", (tmp_ / "s.zip").string(), "--out",
                              (tmp_ / "joined.zip").string()});
    ASSERT_EQ(join.exitCode, 0) << join.output;
    r = kivzip({"extract", "-q", "joined.zip", "-d", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "out/d/a.bin"), kivtest::RandomData(250000, 1));

    const std::string last = kivtest::ReadFile(tmp_ / "s.zip");
    r = kivzip({"create", "-q", "s.zip", "d/b.txt"});
    EXPECT_EQ(r.exitCode, 6) << r.output;
    EXPECT_NE(r.output.find("split archive"), std::string::npos) << r.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "s.zip"), last);

    for (const char *size : {"63k", "4g", "12x", "0"}) {
        r = kivzip({"create", "-s", size, "bad.zip", "d"});
        EXPECT_EQ(r.exitCode, 100) << size << ": " << r.output;
        EXPECT_NE(r.output.find("split size"), std::string::npos) << r.output;
    }
    r = kivzip({"create", "-s", "1", "-", "d"});
    EXPECT_EQ(r.exitCode, 100) << r.output;
    EXPECT_FALSE(fs::exists(tmp_ / "bad.zip"));
    // m when no unit is given: 1 MiB parts, so one part here.
    ASSERT_EQ(kivzip({"create", "-q", "-r", "-s", "1", "one.zip", "d"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(tmp_ / "one.z01"));
    EXPECT_EQ(kivtest::Run({"7zz", "t", (tmp_ / "one.zip").string()}).exitCode, 0);
}

// -O names the code page of names without the UTF-8 flag.
TEST_F(Cli, NameCodePageOption) {
    ASSERT_EQ(kivtest::MakeCp866NameArchive(tmp_ / "ru.zip").exitCode, 0);
    auto r = kivzip({"list", "--json", "-O", "CP866", "ru.zip"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Привет.txt"), std::string::npos) << r.output;
    r = kivzip({"extract", "-q", "--name-code-page", "866", "ru.zip", "-d", "out"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "out/Привет.txt"), "hello");
    EXPECT_EQ(kivzip({"list", "-O", "nonsense", "ru.zip"}).exitCode, 100);
    r = kivzip({"list", "-O", "CP4711", "ru.zip"});
    EXPECT_EQ(r.exitCode, 9) << r.output;
}

// A tree with what archivers lose most often: hidden files and folders, empty
// folders, modes, an old time, names beyond ASCII, and links of each kind.
void MakeTrickyTree(const fs::path &tree) {
    kivtest::WriteFile(tree / "plain.txt", kivtest::TextLikeData(30000));
    kivtest::WriteFile(tree / ".env", "SECRET=1\n");
    kivtest::WriteFile(tree / ".git/config", "[core]\n");
    fs::create_directories(tree / "empty");
    fs::create_directories(tree / "deep/er/empty2");
    kivtest::WriteFile(tree / "deep/er/data.bin", kivtest::RandomData(5000));
    kivtest::WriteFile(tree / "run.sh", "#!/bin/sh\n");
    fs::permissions(tree / "run.sh", fs::perms(0750));
    kivtest::WriteFile(tree / "private.txt", "mine\n");
    fs::permissions(tree / "private.txt", fs::perms(0600));
    kivtest::WriteFile(tree / "old.txt", "from 2001\n");
    const timespec times[2] = {{981173106, 0}, {981173106, 0}};  // 2001-02-03 04:05:06
    utimensat(AT_FDCWD, (tree / "old.txt").c_str(), times, 0);
    kivtest::WriteFile(tree / "grüße/日本語 ü.txt", "non-ASCII\n");
    fs::create_symlink("plain.txt", tree / "link-to-file");
    fs::create_symlink("deep", tree / "link-to-folder");
    fs::create_symlink("nowhere", tree / "dangling");
}

// Compares an extracted tree with its source: every file's bytes, mode and
// time, every folder, links as links (or what they point to), and nothing
// more. Prints what differs.
const char *kCompareTrees = R"(
import os, stat, sys
src, dst, links, hidden = sys.argv[1], sys.argv[2], sys.argv[3] == '1', sys.argv[4] == '1'
problems, expected = [], set()
def walk(s, rel):
    for name in sorted(os.listdir(s)):
        p, r = os.path.join(s, name), os.path.join(rel, name) if rel else name
        d = os.path.join(dst, r)
        if name.startswith('.') and not hidden:
            continue
        if os.path.islink(p):
            if links:
                expected.add(r)
                if not os.path.islink(d) or os.readlink(d) != os.readlink(p):
                    problems.append('link ' + r)
                continue
            if not os.path.exists(p):
                continue  # a dangling link is left out (and named)
        expected.add(r)
        if os.path.isdir(p):
            if os.path.islink(d) or not os.path.isdir(d):
                problems.append('folder ' + r)
            else:
                walk(p, r)
            continue
        if os.path.islink(d) or not os.path.isfile(d):
            problems.append('file ' + r)
            continue
        if open(p, 'rb').read() != open(d, 'rb').read():
            problems.append('content ' + r)
        sp, sd = os.stat(p), os.stat(d)
        if stat.S_IMODE(sp.st_mode) != stat.S_IMODE(sd.st_mode):
            problems.append('mode %s %o %o' % (r, stat.S_IMODE(sp.st_mode), stat.S_IMODE(sd.st_mode)))
        if abs(sp.st_mtime - sd.st_mtime) > 2:
            problems.append('time %s %d %d' % (r, sp.st_mtime, sd.st_mtime))
walk(src, '')
found = set()
for root, dirs, files in os.walk(dst):
    for n in dirs + files:
        found.add(os.path.relpath(os.path.join(root, n), dst))
problems += ['extra ' + x for x in sorted(found - expected)]
print('\n'.join(problems))
sys.exit(1 if problems else 0)
)";

struct RoundTripCase {
    const char *name;
    std::vector<std::string> flags;
    bool linksKept;   // links come back as links
    bool hiddenKept;  // hidden files and folders come back
};

class CliRoundTrip : public Cli, public testing::WithParamInterface<RoundTripCase> {};

TEST_P(CliRoundTrip, GivesBackTheTree) {
    NEEDS_ZIP_ENGINE();
    const RoundTripCase &c = GetParam();
    MakeTrickyTree(tmp_ / "tree");
    std::vector<std::string> create{"create", "t.zip"};
    create.insert(create.end(), c.flags.begin(), c.flags.end());
    create.push_back("tree");
    auto created = kivzip(create);
    ASSERT_EQ(created.exitCode, 0) << created.output;
    if (!c.linksKept) {  // a link left out is named
        EXPECT_NE(created.output.find("tree/dangling: link to nothing"), std::string::npos)
            << created.output;
    }
    auto tested = kivtest::Run({"unzip", "-tq", (tmp_ / "t.zip").string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;

    auto extracted = kivzip({"extract", "t.zip", "-d", "out"});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    auto compared =
        RunPython(kCompareTrees, {(tmp_ / "tree").string(), (tmp_ / "out/tree").string(),
                                  c.linksKept ? "1" : "0", c.hiddenKept ? "1" : "0"});
    EXPECT_EQ(compared.exitCode, 0) << compared.output << created.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRoundTrip,
    testing::Values(RoundTripCase{"LinksFollowed", {"-r"}, false, true},
                    RoundTripCase{"LinksStored", {"-ry"}, true, true},
                    RoundTripCase{"HiddenLeftOut", {"-r", "--exclude-hidden", "-y"}, true, false}),
    [](const testing::TestParamInfo<RoundTripCase> &info) { return info.param.name; });

TEST_F(Cli, StoresFilesAndFoldersUnderTheNamesGiven) {
    NEEDS_ZIP_ENGINE();
    kivtest::WriteFile(tmp_ / "one.txt", "1");
    kivtest::WriteFile(tmp_ / "tree/a.txt", "a");
    kivtest::WriteFile(tmp_ / "tree/sub/b.o", "b");
    kivtest::WriteFile(tmp_ / "tree/sub/c.txt", "c");
    auto r = kivzip({"create", "m.zip", "-rq", "-x", "*.o", "one.txt", "tree"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.output, "");  // -q: nothing to say when all went well
    auto names = kivtest::Run({"unzip", "-Z1", (tmp_ / "m.zip").string()});
    EXPECT_EQ(names.output, "one.txt\ntree/\ntree/a.txt\ntree/sub/\ntree/sub/c.txt\n");
}

// A name without an extension means NAME.zip, as zip and unzip take it.
TEST_F(Cli, ArchiveNameWithoutExtension) {
    NEEDS_ZIP_ENGINE();
    kivtest::WriteFile(tmp_ / "a.txt", "a");
    ASSERT_EQ(kivzip({"create", "-q", "backup", "a.txt"}).exitCode, 0);
    EXPECT_TRUE(fs::is_regular_file(tmp_ / "backup.zip"));
    EXPECT_FALSE(fs::exists(tmp_ / "backup"));
    EXPECT_EQ(kivzip({"test", "-q", "backup"}).exitCode, 0);
    auto listed = kivzip({"list", "backup"});
    EXPECT_NE(listed.output.find("a.txt"), std::string::npos) << listed.output;
    EXPECT_EQ(kivzip({"list", "nothing"}).exitCode, 8);
}

// Without -r a folder brings its own entry and the files directly in it,
// names with wildcard characters as they are; its subfolders are left out
// and said so, a link to nothing is named.
TEST_F(Cli, FolderWithoutRecursionTakesItsFiles) {
    NEEDS_ZIP_ENGINE();
    kivtest::WriteFile(tmp_ / "tree/a.txt", "a");
    kivtest::WriteFile(tmp_ / "tree/b[1]*.txt", "b");
    kivtest::WriteFile(tmp_ / "tree/b1x.txt", "not matched by the name above");
    kivtest::WriteFile(tmp_ / "tree/sub/c.txt", "c");
    kivtest::WriteFile(tmp_ / "tree/n\xffme.txt", "not UTF-8");  // Qt cannot list it
    fs::create_symlink("nowhere", tmp_ / "tree/dangling");
    auto r = kivzip({"create", "m.zip", "tree"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("tree: 1 subfolder left out (-r takes it in)"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("tree/dangling: link to nothing"), std::string::npos) << r.output;
    auto names = kivtest::Run({"unzip", "-Z1", (tmp_ / "m.zip").string()});
    EXPECT_EQ(names.output, "tree/\ntree/a.txt\ntree/b1x.txt\ntree/b[1]*.txt\ntree/n\xffme.txt\n");

    // Named, too.
    r = kivzip({"create", "n.zip", "tree/n\xffme.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    names = kivtest::Run({"unzip", "-Z1", (tmp_ / "n.zip").string()});
    EXPECT_EQ(names.output, "tree/n\xffme.txt\n");
}

// More paths than the engine's basic file table holds go to it in one job
// (one lock, one replacement of the archive); a failure leaves the archive.
TEST_F(Cli, CreatesFromMorePathsThanTheBasicTableHolds) {
    NEEDS_ZIP_ENGINE();
    std::vector<std::string> args{"create", "-q", "many.zip"};
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "f/" + std::to_string(i) + ".txt";
        kivtest::WriteFile(tmp_ / name, std::to_string(i));
        args.push_back(name);
    }
    auto r = kivzip(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto tested = kivtest::Run({"unzip", "-tq", (tmp_ / "many.zip").string()});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    auto names = kivtest::Run({"unzip", "-Z1", (tmp_ / "many.zip").string()});
    EXPECT_EQ(std::count(names.output.begin(), names.output.end(), '\n'), 2000) << names.output;
    EXPECT_NE(names.output.find("f/1999.txt\n"), std::string::npos);

    // Named among the files (as "*" would name it), the archive is not added
    // to itself.
    args.push_back("many.zip");
    r = kivzip(args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    names = kivtest::Run({"unzip", "-Z1", (tmp_ / "many.zip").string()});
    EXPECT_EQ(std::count(names.output.begin(), names.output.end(), '\n'), 2000) << names.output;
    args.pop_back();

    // Two files of one name with -j, the second far behind the first 1,023:
    // the job fails and the archive stays, with nothing left beside it.
    const std::string before = kivtest::ReadFile(tmp_ / "many.zip");
    kivtest::WriteFile(tmp_ / "g/1999.txt", "twin");
    args.insert(args.begin() + 1, "-j");
    args.push_back("g/1999.txt");
    r = kivzip(args);
    EXPECT_EQ(r.exitCode, 16) << r.output;
    EXPECT_NE(r.output.find("1999.txt"), std::string::npos) << r.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "many.zip"), before);
    for (const auto &e : fs::directory_iterator(tmp_.path()))
        EXPECT_NE(e.path().filename().string().rfind(".many.zip", 0), 0u) << e.path();
}

// The bar counts against the engine's total for folders too, never past it,
// and shows names as they are.
TEST_F(Cli, CreateProgressCountsAgainstTheTotal) {
    NEEDS_ZIP_ENGINE();
    for (int i = 0; i < 40; ++i)
        kivtest::WriteFile(tmp_ / ("tree/sub/F" + std::to_string(i) + ".TXT"), "x\n");
    kivtest::WriteFile(tmp_ / "tree/zz/MixedCase.TXT", "m\n");
    auto r = onTerminal({KIVZIP_CLI, "create", "-r", "p.zip", "tree"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // 41 files and the folders tree/, tree/sub/, tree/zz/.
    const std::string total = "44";
    size_t bars = 0;
    for (size_t at = r.output.find("] "); at != std::string::npos;
         at = r.output.find("] ", at + 2)) {
        const size_t slash = r.output.find('/', at);
        const size_t space = r.output.find(' ', at + 2);
        ASSERT_LT(slash, space) << "no total in " << r.output.substr(at, 40);
        EXPECT_EQ(r.output.substr(slash + 1, space - slash - 1), total) << r.output;
        EXPECT_LE(std::stoi(r.output.substr(at + 2, slash - at - 2)), 44) << r.output;
        ++bars;
    }
    EXPECT_GE(bars, 1u) << r.output;
    EXPECT_NE(r.output.find("44/44 tree/zz/MixedCase.TXT"), std::string::npos) << r.output;
}

// Each engine by the version its own record gives.
TEST_F(Cli, VersionNamesBothEnginesWithTheirVersions) {
    NEEDS_ZIP_ENGINE();
    auto r = kivzip({"--version"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::unique_ptr<void, int (*)(void *)> unzipEngine(
        dlopen((kivtest::EngineDir() / "kivunzip.dll").c_str(), RTLD_NOW | RTLD_LOCAL), dlclose);
    std::unique_ptr<void, int (*)(void *)> zipEngine(
        dlopen((kivtest::EngineDir() / "kivzip.dll").c_str(), RTLD_NOW | RTLD_LOCAL), dlclose);
    ASSERT_TRUE(unzipEngine && zipEngine) << dlerror();
    UnzipVersionInfo unzipInfo{};
    unzipInfo.length = sizeof(unzipInfo);
    reinterpret_cast<UzpVersion2Fn>(dlsym(unzipEngine.get(), "UzpVersion2"))(&unzipInfo);
    ZipVersionInfo zipInfo{};
    zipInfo.length = sizeof(zipInfo);
    reinterpret_cast<ZpVersionFn>(dlsym(zipEngine.get(), "ZpVersion"))(&zipInfo);
    auto dotted = [](const uint8_t *v) {
        return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
    };
    EXPECT_NE(r.output.find("unzip engine kivunzip.dll " + dotted(unzipInfo.version[3])),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("zip engine kivzip.dll " + dotted(zipInfo.version)), std::string::npos)
        << r.output;
}

TEST_F(Cli, ExtractsByPathBareNameAndPattern) {
    makeZip(
        tmp_ / "a.zip",
        {{"top.txt", "t"}, {"docs/guide.md", "g"}, {"docs/sub/x.txt", "x"}, {"src/main.c", "m"}});
    struct Pick {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    const std::vector<Pick> picks{
        {{"docs/sub/x.txt"}, {"docs/sub/x.txt"}},
        {{"MAIN.C"}, {"src/main.c"}},
        {{"*.txt"}, {"docs/sub/x.txt", "top.txt"}},
        {{"docs/*", "-x", "*.md"}, {"docs/sub/x.txt"}},
        {{"docs"}, {"docs/guide.md", "docs/sub/x.txt"}},
    };
    for (const Pick &pick : picks) {
        fs::remove_all(tmp_ / "out");
        std::vector<std::string> args{"extract", "a.zip", "-q", "-d", "out"};
        args.insert(args.end(), pick.names.begin(), pick.names.end());
        auto r = kivzip(args);
        EXPECT_EQ(r.exitCode, 0) << pick.names[0] << r.output;
        std::vector<std::string> got;
        for (const auto &e : fs::recursive_directory_iterator(tmp_ / "out"))
            if (e.is_regular_file())
                got.push_back(fs::relative(e.path(), tmp_ / "out").string());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, pick.expected) << pick.names[0];
    }
    auto none = kivzip({"extract", "a.zip", "-d", "out", "missing.txt"});
    EXPECT_EQ(none.exitCode, 10);
    EXPECT_NE(none.output.find("no entry matches missing.txt"), std::string::npos) << none.output;
}

// An entry of 5 GiB (as its headers say; the listing reads no data) is
// listed with its size, beyond the control's 32-bit events.
TEST_F(Cli, ListsSizesBeyond32BitsExactly) {
    const auto made = kivtest::MakeFiveGiBEntryArchive(tmp_ / "big.zip");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto table = kivzip({"list", "big.zip"});
    EXPECT_EQ(table.exitCode, 0) << table.output;
    EXPECT_NE(table.output.find("5368709120  2024-01-01"), std::string::npos) << table.output;
    auto json = kivzip({"list", "--json", "big.zip"});
    EXPECT_NE(json.output.find("\"size\":5368709120"), std::string::npos) << json.output;
}

// The listing's fields against zipfile's view of the same archive: folders
// (empty ones too), a link and its target, modes, times to the second,
// entry and archive comments; the -v columns aligned, at 10-digit sizes too.
TEST_F(Cli, ListsFoldersLinksModesAndComments) {
    auto made = RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, mode in (('empty/', 0o40755), ('private/', 0o40700), ('private/deep/', 0o40750)):
        i = zipfile.ZipInfo(name, (2023, 5, 6, 7, 8, 10))
        i.external_attr = (mode << 16) | 0x10
        z.writestr(i, '')
    i = zipfile.ZipInfo('run.sh', (2023, 5, 6, 7, 8, 12))
    i.external_attr = 0o100754 << 16
    i.comment = b'start here'
    z.writestr(i, '#!/bin/sh\n')
    i = zipfile.ZipInfo('latest', (2023, 5, 6, 7, 8, 14))
    i.external_attr = 0o120777 << 16
    z.writestr(i, 'run.sh')
    z.comment = b'nightly build'
)",
                          {(tmp_ / "a.zip").string()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    auto json = kivzip({"list", "--json", "a.zip"});
    ASSERT_EQ(json.exitCode, 0) << json.output;
    kivtest::WriteFile(tmp_ / "listing.json", json.output);
    auto check = RunPython(R"(
import json, re, stat, sys, zipfile
lines = [json.loads(l) for l in open(sys.argv[2]) if l.strip()]
z = zipfile.ZipFile(sys.argv[1])
assert lines[-1] == {'archiveComment': z.comment.decode()}, lines[-1]
rows = lines[:-1]
assert [r['path'] for r in rows] == z.namelist(), rows
for row, info in zip(rows, z.infolist()):
    mode = info.external_attr >> 16
    assert row['isDir'] == info.is_dir(), row
    assert row['mode'] == stat.filemode(mode), (row, stat.filemode(mode))
    # local time, with its offset from UTC
    assert re.fullmatch('%04d-%02d-%02dT%02d:%02d:%02d(Z|[+-]\\d\\d:\\d\\d)' % info.date_time,
                        row['modified']), row
    assert row['comment'] == info.comment.decode(), row
    link = z.read(info).decode() if stat.S_ISLNK(mode) else None
    assert row['link'] == link, row
    assert row['size'] == info.file_size and 'type' in row, row
    # a folder is its own "folder", so the top folders are found as before
    want = (info.filename.rstrip('/'), '') if info.is_dir() else (
        info.filename.rpartition('/')[0], info.filename.rpartition('/')[2])
    assert (row['folder'], row['name']) == want, row
)",
                           {(tmp_ / "a.zip").string(), (tmp_ / "listing.json").string()});
    EXPECT_EQ(check.exitCode, 0) << check.output << json.output;

    auto table = kivzip({"list", "a.zip"});
    ASSERT_EQ(table.exitCode, 0) << table.output;
    for (const char *text : {"  private/deep/\n", "  latest -> run.sh\n", "2 files, 3 folders\n",
                             "Comment:\nnightly build\n"})
        EXPECT_NE(table.output.find(text), std::string::npos) << text << table.output;
    auto verbose = kivzip({"list", "-v", "a.zip"});
    ASSERT_EQ(verbose.exitCode, 0) << verbose.output;
    for (const char *text : {"drwx------  2023-05-06 07:08:10", "-rwxr-xr--  2023-05-06 07:08:12"})
        EXPECT_NE(verbose.output.find(text), std::string::npos) << text << verbose.output;
    const auto column = [](const std::string &out, const char *text) {
        const size_t at = out.find(text);
        return at == std::string::npos ? at : at - out.rfind('\n', at);
    };
    EXPECT_EQ(column(verbose.output, "Comment"), column(verbose.output, "start here"))
        << verbose.output;
    EXPECT_EQ(column(verbose.output, "Name"), column(verbose.output, "latest -> run.sh"))
        << verbose.output;

    // Patterns as extract reads them; one that selects nothing is named.
    struct PatternCase {
        std::vector<std::string> patterns;
        std::vector<std::string> listed;
        int status;
    };
    for (const PatternCase &c :
         {PatternCase{{"private"}, {"private/", "private/deep/"}, 0},
          PatternCase{{"*.sh"}, {"run.sh"}, 0}, PatternCase{{"*.sh", "*.c"}, {"run.sh"}, 11},
          PatternCase{{"*.c"}, {}, 10}}) {
        std::vector<std::string> args{"list", "--json", "a.zip"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        auto r = kivzip(args);
        EXPECT_EQ(r.exitCode, c.status) << r.output;
        std::vector<std::string> paths;
        for (size_t at = 0; (at = r.output.find("\"path\":\"", at)) != std::string::npos;) {
            at += 8;
            paths.push_back(r.output.substr(at, r.output.find('"', at) - at));
        }
        EXPECT_EQ(paths, c.listed) << r.output;
        EXPECT_EQ(r.output.find("no entry matches *.c") != std::string::npos, c.status != 0)
            << r.output;
    }

    // At 10-digit sizes the columns grow together: every line of the table
    // has its name column where the header's is.
    const auto big = kivtest::MakeFiveGiBEntryArchive(tmp_ / "big.zip");
    ASSERT_EQ(big.exitCode, 0) << big.output;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"list", "big.zip"}, {"list", "-v", "big.zip"}}) {
        auto r = kivzip(args);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const size_t header = r.output.find("Name");
        const size_t row = r.output.find("big.bin");
        ASSERT_NE(row, std::string::npos) << r.output;
        EXPECT_EQ(header - r.output.rfind('\n', header), row - r.output.rfind('\n', row))
            << r.output;
        EXPECT_NE(r.output.find("5368709120"), std::string::npos) << r.output;
    }
}

TEST_F(Cli, PrintsControlCharactersEscapedAndExactInJson) {
    makeZip(tmp_ / "a.zip", {{"evil\x1b[31m.txt", "e"}});
    auto table = kivzip({"list", "a.zip"});
    EXPECT_NE(table.output.find("evil\\x1b[31m.txt"), std::string::npos) << table.output;
    EXPECT_EQ(table.output.find('\x1b'), std::string::npos);
    auto json = kivzip({"list", "--json", "a.zip"});
    EXPECT_NE(json.output.find("evil\\u001b[31m.txt"), std::string::npos) << json.output;
}

// A download cut short: repair writes the whole entries into a new archive
// that every peer reads, names the one left out, leaves the damaged file as
// it was, and never writes over an existing file.
TEST_F(Cli, RepairKeepsTheWholeEntriesOfACutDownload) {
    const std::string a = kivtest::TextLikeData(20000, 1), b = kivtest::RandomData(30000, 2);
    makeZip(tmp_ / "good.zip",
            {{"a.txt", a}, {"b.bin", b}, {"c.txt", kivtest::RandomData(20000, 3)}});
    const std::string good = kivtest::ReadFile(tmp_ / "good.zip");
    const std::string cut = kivtest::Damaged(good, kivtest::Damage::CutAt75Percent).bytes;
    kivtest::WriteFile(tmp_ / "cut.zip", cut);

    auto r = kivzip({"repair", "cut.zip", "fixed.zip"});
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("c.txt: left out (data cut short)"), std::string::npos) << r.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "cut.zip"), cut);
    // list reads it by its local headers too: the whole entries, a warning
    // and an error for the one lost, and the status that says so.
    auto listed = kivzip({"list", "cut.zip"});
    EXPECT_EQ(listed.exitCode, 2) << listed.output;
    for (const char *text :
         {"b.bin\n", "warning: ", "by its local headers", "error: c.txt: data cut short"})
        EXPECT_NE(listed.output.find(text), std::string::npos) << text << listed.output;
    for (const std::vector<std::string> &peer :
         {std::vector<std::string>{"unzip", "-t", "fixed.zip"},
          {"7zz", "t", "fixed.zip"},
          {"bsdtar", "-tvf", "fixed.zip"},
          {"python3", "-c",
           "import zipfile; assert zipfile.ZipFile('fixed.zip').testzip() is None"}}) {
        if (!kivtest::HaveTool(peer[0]))
            continue;
        const auto t = kivtest::Run(peer, {}, tmp_.path());
        EXPECT_EQ(t.exitCode, 0) << peer[0] << ": " << t.output;
    }
    auto x = kivzip({"extract", "-d", "out", "fixed.zip"});
    ASSERT_EQ(x.exitCode, 0) << x.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "out/a.txt"), a);
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "out/b.bin"), b);
    EXPECT_FALSE(fs::exists(tmp_ / "out/c.txt"));

    const std::string fixed = kivtest::ReadFile(tmp_ / "fixed.zip");
    auto again = kivzip({"repair", "cut.zip", "fixed.zip"});
    EXPECT_EQ(again.exitCode, 14) << again.output;
    EXPECT_NE(again.output.find("fixed.zip exists"), std::string::npos) << again.output;
    EXPECT_EQ(kivtest::ReadFile(tmp_ / "fixed.zip"), fixed);
    EXPECT_EQ(kivzip({"repair", "missing.zip", "new.zip"}).exitCode, 8);

    // Where the directory still reads, its attributes are kept.
    kivtest::WriteFile(tmp_ / "run.sh", "#!/bin/sh\n");
    fs::permissions(tmp_ / "run.sh", fs::perms::owner_all | fs::perms::group_read);
    ASSERT_EQ(kivtest::Run({"zip", "-q", "modes.zip", "run.sh"}, {}, tmp_.path()).exitCode, 0);
    ASSERT_EQ(kivzip({"repair", "modes.zip", "modes-fixed.zip"}).exitCode, 0);
    auto mode = RunPython(
        "import sys, zipfile\n"
        "print(oct(zipfile.ZipFile(sys.argv[1]).getinfo('run.sh').external_attr >> 16))\n",
        {"modes-fixed.zip"}, tmp_.path());
    EXPECT_EQ(mode.output, "0o100740\n");
}

// Each failure: the exit status, and a message naming the file and the
// reason, with and without -q and a terminal.
struct FailureCase {
    const char *name;
    std::vector<std::string> args;
    int expected;
    std::vector<std::string> mentions;
    bool asOtherUser = false;  // file permissions matter: not as root
    bool onTerminal = true;    // also through a pseudo-terminal
    bool summary = true;       // the job ran: a summary line unless -q
};

class CliFailure : public Cli, public testing::WithParamInterface<FailureCase> {
  protected:
    void makeInputs() {
        makeZip(tmp_ / "good.zip", {{"docs/a.txt", std::string(3000, 'h')}});
        // A stored entry with one byte of its data changed.
        auto damaged = RunPython(
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z: z.writestr('docs/a.txt', 'h' * 3000)\n"
            "b = bytearray(open(sys.argv[1], 'rb').read()); b[100] ^= 0x55\n"
            "open(sys.argv[1], 'wb').write(b)\n",
            {(tmp_ / "damaged.zip").string()});
        ASSERT_EQ(damaged.exitCode, 0) << damaged.output;
        kivtest::WriteFile(tmp_ / "notzip.zip", "just some text\n");
        kivtest::WriteFile(tmp_ / "file.txt", "a file, not a folder\n");
        kivtest::WriteFile(tmp_ / "secret.txt", "top secret\n");
        kivtest::WriteFile(tmp_ / "other.txt", "readable\n");
        ASSERT_NO_FATAL_FAILURE(makeLocked());
        fs::permissions(tmp_ / "secret.txt", fs::perms::none);
        // Another user runs in here too.
        fs::permissions(tmp_.path(), fs::perms::all);
    }
};

TEST_P(CliFailure, NamesTheFileAndTheReason) {
    const FailureCase &c = GetParam();
    if (c.asOtherUser && geteuid() == 0 && !kivtest::HaveTool("setpriv"))
        GTEST_SKIP() << "setpriv is needed to drop root";
    makeInputs();
    std::vector<std::string> prefix;
    if (c.asOtherUser && geteuid() == 0)
        prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const bool quiet : {false, true}) {
        for (const bool terminal : {false, true}) {
            if (terminal && !c.onTerminal)
                continue;
            std::vector<std::string> argv = prefix;
            argv.push_back(KIVZIP_CLI);
            argv.insert(argv.end(), c.args.begin(), c.args.end());
            if (quiet)
                argv.push_back("-q");
            fs::remove(tmp_ / "n.zip");
            auto r = terminal ? onTerminal(argv) : kivtest::Run(argv, {}, tmp_.path());
            const std::string mode = std::string(quiet ? "-q" : "") + (terminal ? " tty" : "");
            EXPECT_EQ(r.exitCode, c.expected) << mode << "\n" << r.output;
            for (const std::string &text : c.mentions)
                EXPECT_NE(r.output.find(text), std::string::npos)
                    << mode << ": no '" << text << "' in\n"
                    << r.output;
            EXPECT_NE(r.output.find("finished with status"), std::string::npos) << r.output;
            // -q silences the summary, never the problem.
            EXPECT_EQ(r.output.find(" skipped, ") != std::string::npos,
                      !quiet && c.summary && c.args[0] != "list")
                << mode << "\n"
                << r.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    testing::Values(
        FailureCase{"Damaged", {"extract", "damaged.zip", "-d", "out"}, 2, {"docs/a.txt: bad CRC"}},
        FailureCase{"DamagedTested", {"test", "damaged.zip"}, 2, {"docs/a.txt: bad CRC"}},
        FailureCase{"NotAZip", {"list", "notzip.zip"}, 3, {"notzip.zip", "not a ZIP archive"}},
        FailureCase{"WrongPassword",
                    {"extract", "locked.zip", "-d", "out", "-P", "bad"},
                    82,
                    {"secret.txt", "incorrect password",
                     "warning: a password given with -P is visible to other users"}},
        FailureCase{"NoPasswordWithoutTerminal",
                    {"extract", "locked.zip", "-d", "out"},
                    82,
                    {"secret.txt", "-P PASSWORD or --password-stdin"},
                    false,
                    false},
        FailureCase{"UnwritableFolder",
                    {"extract", "good.zip", "-d", "file.txt/sub"},
                    2,
                    {"cannot create folder", "file.txt/sub: Not a directory"},
                    false,
                    true,
                    false},
        FailureCase{"ArchiveFolderMissing",
                    {"create", "nowhere/n.zip", "other.txt"},
                    15,
                    {"nowhere/n.zip: cannot create the archive: No such file or directory"},
                    false,
                    true,
                    false},
        FailureCase{"UnreadableFile",
                    {"create", "n.zip", "secret.txt", "other.txt"},
                    18,
                    {"secret.txt: cannot read: Permission denied; skipped"},
                    true}),
    [](const testing::TestParamInfo<FailureCase> &info) { return info.param.name; });

// A tool whose engines cannot be written out (a home that cannot be
// written) says so in every command, naming the folder and the reason, and
// ends with the status of a job that could not run: never as if the archive
// were damaged, never a version printed as if all were well.
TEST_F(Cli, WithoutItsEnginesEveryCommandSaysWhy) {
    makeZip(tmp_ / "good.zip", {{"a.txt", "hello"}});
    kivtest::WriteFile(tmp_ / "home", "a file where the home should be\n");
    unsetenv("KIVZIP_SYSTEM_DIR");
    setenv("HOME", (tmp_ / "home").c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    const std::string folder = (tmp_ / "home" / ".local/share/kivzip/engines").string();
    const std::vector<std::vector<std::string>> commands = {
        {"--version"},
        {"list", "good.zip"},
        {"test", "good.zip"},
        {"extract", "good.zip", "-d", "out"},
        {"create", "new.zip", "good.zip"},
    };
    for (const auto &args : commands) {
        const auto r = kivzip(args);
        EXPECT_EQ(r.exitCode, 101) << args[0] << "\n" << r.output;
        EXPECT_NE(r.output.find("cannot write the engines into " + folder), std::string::npos)
            << args[0] << "\n"
            << r.output;
        EXPECT_NE(r.output.find(": Not a directory"), std::string::npos) << args[0] << r.output;
        EXPECT_EQ(r.output.find("damaged"), std::string::npos) << args[0] << "\n" << r.output;
    }
    EXPECT_FALSE(fs::exists(tmp_ / "new.zip"));
}

// Every option a command's --help lists is in the manual page and in both
// shell completions, so an option added to the parser cannot be forgotten
// there.
TEST_F(Cli, ManualAndCompletionsKnowEveryOption) {
    const fs::path source = KIVZIP_APP_SOURCE;
    const std::string manual = kivtest::ReadFile(source / "kivzip.1");
    const std::string bash = kivtest::ReadFile(source / "completions/kivzip.bash");
    const std::string zsh = kivtest::ReadFile(source / "completions/_kivzip");
    for (const char *command :
         {"list", "extract", "test", "create", "repair", "delete", "rename", "comment"}) {
        auto help = kivzip({command, "--help"});
        ASSERT_EQ(help.exitCode, 0) << help.output;
        size_t count = 0;
        for (size_t at = help.output.find("--"); at != std::string::npos;
             at = help.output.find("--", at + 2)) {
            size_t end = at + 2;
            while (end < help.output.size() &&
                   (std::isalnum(static_cast<unsigned char>(help.output[end])) ||
                    help.output[end] == '-'))
                ++end;
            const std::string option = help.output.substr(at, end - at);
            if (option.size() <= 2)
                continue;
            ++count;
            std::string escaped;  // as the manual page spells it
            for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            EXPECT_NE(manual.find(escaped), std::string::npos) << command << " " << option;
            EXPECT_NE(bash.find(option), std::string::npos) << command << " " << option;
            EXPECT_NE(zsh.find(option), std::string::npos) << command << " " << option;
        }
        EXPECT_GE(count, 2u) << help.output;
        // Only the exit statuses the command can end with.
        for (size_t at = help.output.find("  ("); at != std::string::npos;
             at = help.output.find("  (", at + 3)) {
            const std::string tag = help.output.substr(at, help.output.find(')', at) - at);
            EXPECT_NE(tag.find(command), std::string::npos) << command << ": " << tag;
        }
    }
}

}  // namespace
