// The job options, callbacks, messages and status codes of the engine.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

// docs/a.txt (deflated), b.txt (stored), docs/ folder entry, "with space/c d.txt".
fs::path SmallArchive(const TempDir &tmp) {
    const fs::path archive = tmp / "small.zip";
    // The entries are written in the order docs/, docs/a.txt, b.txt, with space/c d.txt, and the
    // tests index messages and listed entries by it. The last entry sets no compression type and
    // so takes ZipInfo's default, stored. docs/a.txt holds 6 * 1000 = 6000 bytes.
    const auto made = RunPython(R"PY(
import zipfile, sys, time
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('docs/', (2021, 3, 2, 14, 5, 0)), '')
    i = zipfile.ZipInfo('docs/a.txt', (2021, 3, 2, 14, 5, 0)); i.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(i, 'alpha ' * 1000)
    i = zipfile.ZipInfo('b.txt', (1998, 12, 31, 23, 59, 58)); i.compress_type = zipfile.ZIP_STORED
    z.writestr(i, 'bravo')
    i = zipfile.ZipInfo('with space/c d.txt', (2030, 1, 1, 0, 0, 0))
    z.writestr(i, 'charlie')
)PY",
                                {archive.string()});
    // An ASSERT returns without a value and so can't be used in a function that returns a path.
    // After a failure here the caller carries on with the path regardless.
    EXPECT_EQ(made.exitCode, 0) << made.output;
    return archive;
}

TEST(EngineMessages, OneVerbLinePerFileAndNoneForFolders) {
    TempDir tmp;
    const fs::path archive = SmallArchive(tmp);
    const JobRecord job = RunEngine(ExtractSpec(archive, tmp / "out"));
    ASSERT_EQ(job.status, 0) << job.AllText();
    // The verb follows the method: "inflating" for the deflated entry, "extracting" for the two
    // stored ones.
    const std::vector<std::string> expected = {"inflating: docs/a.txt\n", "extracting: b.txt\n",
                                               "extracting: with space/c d.txt\n"};
    EXPECT_EQ(job.messages, expected);
    // The service call comes once per file entry, never for the folder.
    EXPECT_EQ(job.serviced,
              (std::vector<std::string>{"docs/a.txt", "b.txt", "with space/c d.txt"}));
    EXPECT_TRUE(fs::is_directory(tmp / "out/docs"));

    // Level 1 is level 0; level 2 prints errors only.
    JobSpec quiet = ExtractSpec(archive, tmp / "out1");
    quiet.options.message_level = 1;
    EXPECT_EQ(RunEngine(quiet).messages, expected);
    // A fresh folder, so that the files the previous run left in out1 can't change what this one
    // does.
    quiet.folder = (tmp / "out2").string();
    quiet.options.message_level = 2;
    EXPECT_TRUE(RunEngine(quiet).messages.empty());

    JobSpec test = ExtractSpec(archive, tmp / "unused");
    test.options.test_only = 1;
    const JobRecord tested = RunEngine(test);
    // Index 1 is b.txt, since the docs/ entry gives no message and docs/a.txt has index 0.
    EXPECT_EQ(tested.messages[1], "testing: b.txt  OK\n");
    EXPECT_EQ(tested.serviced.size(), 3u);
}

TEST(EngineListing, CallbackArguments) {
    TempDir tmp;
    const JobRecord list = RunEngine(ListSpec(SmallArchive(tmp)));
    ASSERT_EQ(list.status, 0);
    // Listing reports through the callback arguments and prints no message lines.
    EXPECT_TRUE(list.messages.empty());
    ASSERT_EQ(list.listed.size(), 4u);
    const ListedEntry &folder = list.listed[0];
    EXPECT_EQ(folder.path, "docs/");
    // A folder entry has size 0, for which a ratio of packed to full size is undefined; it is
    // reported as 0.
    EXPECT_EQ(folder.factor, 0u);
    const ListedEntry &a = list.listed[1];
    EXPECT_EQ(a.path, "docs/a.txt");
    EXPECT_EQ(a.method, "Deflated");
    EXPECT_EQ(a.size, 6000u);
    EXPECT_LT(a.packed, 100u);
    // The factor is the packed size as a percentage of the full size, not the saving. Adding half
    // of 6000 before dividing rounds to the nearest whole number: 29 packed bytes give 5900 / 6000
    // = 0, and 30 give 6000 / 6000 = 1.
    EXPECT_EQ(a.factor, (a.packed * 100 + 3000) / 6000);
    // A blank marks an entry that isn't encrypted; the password test below expects 'E'.
    EXPECT_EQ(a.crypt, int32_t(' '));
    // Month, day and year are the date, hour and minute the time.
    EXPECT_EQ(a.year, 2021u);
    EXPECT_EQ(a.month, 3u);
    EXPECT_EQ(a.day, 2u);
    EXPECT_EQ(a.hour, 14u);
    EXPECT_EQ(a.minute, 5u);
    const ListedEntry &b = list.listed[2];
    EXPECT_EQ(b.method, "Stored");
    // Stored data keeps its size, so 5 bytes out of 5 make 100.
    EXPECT_EQ(b.factor, 100u);
    EXPECT_EQ(b.year, 1998u);
    EXPECT_EQ(list.listed[3].year, 2030u);  // four digits, not 1930
    // The expected CRC comes from Python's zlib and not from the engine. print ends its output
    // with a newline, hence the one added to the number below.
    const auto crc = RunPython("import zlib; print(zlib.crc32(b'bravo'))");
    EXPECT_EQ(std::to_string(b.crc) + "\n", crc.output);
}

TEST(EngineListing, ExtendedTimestampGivesLocalTime) {
    TempDir tmp;
    WriteFile(tmp / "f.txt", "x");
    // 2024-05-06 07:08:09 UTC as the file's time; zip stores it in 0x5455.
    const std::time_t when = 1714979289;
    // The two elements are the access and the modification time, in that order.
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (tmp / "f.txt").c_str(), times, 0), 0);
    // -X- tells zip to keep the extra fields, which carry the UTC time this test relies on.
    ASSERT_EQ(kivtest::Run({"zip", "-q", "-X-", "t.zip", "f.txt"}, {}, tmp.path()).exitCode, 0);
    const JobRecord list = RunEngine(ListSpec(tmp / "t.zip"));
    ASSERT_EQ(list.listed.size(), 1u);
    struct tm local {};
    // The expected fields are worked out in the time zone of the machine instead of being fixed:
    // the hour is 7 under UTC and 9 where local time is two hours ahead.
    localtime_r(&when, &local);
    // tm_year counts from 1900, so 2024 is held as 124.
    EXPECT_EQ(list.listed[0].year, uint32_t(local.tm_year + 1900));
    EXPECT_EQ(list.listed[0].hour, uint32_t(local.tm_hour));
    EXPECT_EQ(list.listed[0].minute, uint32_t(local.tm_min));

    const JobRecord job = RunEngine(ExtractSpec(tmp / "t.zip", tmp / "out"));
    ASSERT_EQ(job.status, 0);
    struct stat st {};
    ASSERT_EQ(stat((tmp / "out/f.txt").c_str(), &st), 0);
    // The time ends in an odd second, 07:08:09. The DOS time field of a ZIP entry counts in steps
    // of two seconds and can't hold it, so an exact match requires the extra field to be used.
    EXPECT_EQ(st.st_mtime, when);
}

TEST(EngineOptions, FolderNamesSpacesAndCurrentFolder) {
    TempDir tmp;
    const fs::path archive = SmallArchive(tmp);
    JobSpec flat = ExtractSpec(archive, tmp / "flat");
    // Without folder names docs/a.txt becomes a.txt and "with space/c d.txt" becomes "c d.txt",
    // which the next option turns into c_d.txt.
    flat.options.use_folder_names = 0;
    flat.options.space_to_underscore = 1;
    const JobRecord job = RunEngine(flat);
    ASSERT_EQ(job.status, 0) << job.AllText();
    auto tree = ReadTree(tmp / "flat");
    // ReadTree also returns folders, under keys ending in '/', so a count of 3 shows that no
    // folder was created.
    ASSERT_EQ(tree.size(), 3u) << job.AllText();
    EXPECT_EQ(tree["b.txt"], "bravo");
    EXPECT_EQ(tree["c_d.txt"], "charlie");
    EXPECT_EQ(job.messages[2], "extracting: c_d.txt\n");

    // An empty extraction folder means the current folder.
    fs::create_directories(tmp / "cwd");
    // The current folder belongs to the whole process. It is saved here and put back right after
    // the job, before the checks, so that later tests start where they expect to.
    const fs::path before = fs::current_path();
    fs::current_path(tmp / "cwd");
    JobSpec here = ExtractSpec(archive, "");
    const JobRecord inCwd = RunEngine(here);
    fs::current_path(before);
    EXPECT_EQ(inCwd.status, 0);
    EXPECT_EQ(ReadFile(tmp / "cwd/with space/c d.txt"), "charlie");
}

TEST(EngineOptions, IncludeAndExcludeTablesWithWildcards) {
    TempDir tmp;
    const fs::path archive = SmallArchive(tmp);
    // Patterns match the whole path, and '*' crosses '/': "*.TXT" without case takes all three
    // files, while "?.txt" takes b.txt but not docs/a.txt. Excludes then remove from what the
    // includes chose. If no include matches, the status is KIVUNZIP_ERR_NO_MATCH; if some match
    // and one doesn't, as with missing.txt, it is KIVUNZIP_WARNING. Excluding everything is no
    // error and gives 0.
    struct Case {
        std::vector<std::string> includes, excludes;
        bool caseSensitive;
        int32_t status;
        std::vector<std::string> written;
    } cases[] = {
        {{"docs/*"}, {}, false, 0, {"docs/a.txt"}},
        {{"*.TXT"}, {"b*"}, false, 0, {"docs/a.txt", "with space/c d.txt"}},
        {{"*.TXT"}, {}, true, KIVUNZIP_ERR_NO_MATCH, {}},
        {{"?.txt", "[!x]*/c ?.txt"}, {}, true, 0, {"b.txt", "with space/c d.txt"}},
        {{"B.TXT", "missing.txt"}, {}, false, KIVUNZIP_WARNING, {"b.txt"}},
        {{}, {"*"}, false, 0, {}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // n is incremented here, so the numbers in failure messages count the rows from 1.
        const fs::path out = tmp / ("out" + std::to_string(n++));
        JobSpec spec = ExtractSpec(archive, out);
        spec.includes = c.includes;
        spec.excludes = c.excludes;
        spec.options.case_sensitive = c.caseSensitive;
        const JobRecord job = RunEngine(spec);
        EXPECT_EQ(job.status, c.status) << n << job.AllText();
        std::vector<std::string> written;
        // Jobs that write nothing may not create the folder, so it is read just when it is there.
        if (fs::exists(out))
            for (const auto &[path, content] : ReadTree(out))
                if (path.back() != '/')
                    written.push_back(path);
        // ReadTree's map is sorted by path, so the expected names in the table must be in sorted
        // order too.
        EXPECT_EQ(written, c.written) << "case " << n;
    }
}

TEST(EngineListing, IncludeTableFiltersWithoutMessages) {
    TempDir tmp;
    JobSpec spec = ListSpec(SmallArchive(tmp));
    // missing.txt matches nothing, yet a listing returns 0, where extraction with the same table
    // gives KIVUNZIP_WARNING. A table without a single match is an error in both.
    spec.includes = {"B.TXT", "missing.txt"};
    const JobRecord list = RunEngine(spec);
    EXPECT_EQ(list.status, 0);
    ASSERT_EQ(list.listed.size(), 1u);
    EXPECT_EQ(list.listed[0].path, "b.txt");
    EXPECT_TRUE(list.messages.empty());
    spec.includes = {"nothing*"};
    EXPECT_EQ(RunEngine(spec).status, KIVUNZIP_ERR_NO_MATCH);
}

TEST(EngineOptions, NameTableLimitsAndBadRecords) {
    TempDir tmp;
    const fs::path archive = SmallArchive(tmp);
    JobSpec many = ExtractSpec(archive, tmp / "out");
    // 1023 names is the most the engine accepts. The repeated name also shows that duplicates all
    // count as matched; otherwise the status would be KIVUNZIP_WARNING.
    many.includes.assign(1023, "b.txt");
    EXPECT_EQ(RunEngine(many).status, 0);
    many.includes.assign(1024, "b.txt");
    EXPECT_EQ(RunEngine(many).status, KIVUNZIP_ERR_BAD_OPTIONS);
    // Calls the entry point directly with null for each pointer; it must return a status before it
    // reads through any of them.
    EXPECT_EQ(EngineEntry()(0, nullptr, 0, nullptr, nullptr, nullptr), KIVUNZIP_ERR_BAD_OPTIONS);
    EXPECT_EQ(RunEngine(ExtractSpec(tmp / "missing.zip", tmp / "out")).status,
              KIVUNZIP_ERR_NOT_FOUND);
    // Null callbacks are allowed.
    JobSpec silent = ExtractSpec(archive, tmp / "silent");
    silent.nullCallbacks = true;
    EXPECT_EQ(RunEngine(silent).status, 0);
    EXPECT_EQ(ReadFile(tmp / "silent/b.txt"), "bravo");
}

TEST(EngineOptions, ServiceCancelEndsTheJob) {
    TempDir tmp;
    JobSpec spec = ExtractSpec(SmallArchive(tmp), tmp / "out");
    // Service calls are counted from 0, so 1 cancels at the second call, the one for b.txt. What
    // was finished before stays on disk: docs/a.txt is not rolled back, b.txt doesn't appear and
    // the third entry isn't reached.
    spec.answers.cancelAtService = 1;
    const JobRecord job = RunEngine(spec);
    EXPECT_EQ(job.status, KIVUNZIP_ERR_CANCELLED);
    EXPECT_EQ(job.serviced.size(), 2u);
    EXPECT_TRUE(fs::exists(tmp / "out/docs/a.txt"));
    EXPECT_FALSE(fs::exists(tmp / "out/b.txt"));
    EXPECT_FALSE(fs::exists(tmp / "out/with space"));
}

// Existing targets: overwrite, ask (and each answer), or leave alone.
TEST(EngineOptions, ExistingFiles) {
    TempDir tmp;
    const fs::path archive = SmallArchive(tmp);
    // The rows define the replies: 100 keeps this file, 102 replaces it, 103 replaces it and those
    // after it without asking again, and 104 keeps them all likewise. An unknown reply such as 7
    // keeps the file but doesn't settle the next one, so two questions are asked. A file left in
    // place turns the status into KIVUNZIP_WARNING.
    struct Case {
        const char *name;
        int32_t overwrite, prompt;
        std::vector<int32_t> replies;
        // At most 2, because two of the three targets exist beforehand; "with space/c d.txt" is
        // new and needs no question.
        size_t questions;
        const char *a, *b;  // contents of docs/a.txt and b.txt afterwards
        int32_t status;
    } cases[] = {
        {"overwrite", 1, 1, {}, 0, "new", "new", 0},
        {"leave", 0, 0, {}, 0, "old", "old", KIVUNZIP_WARNING},
        {"no-then-yes", 0, 1, {100, 102}, 2, "old", "new", KIVUNZIP_WARNING},
        {"all", 0, 1, {103}, 1, "new", "new", 0},
        {"none", 0, 1, {104}, 1, "old", "old", KIVUNZIP_WARNING},
        {"unknown-answer", 0, 1, {7, 7}, 2, "old", "old", KIVUNZIP_WARNING},
    };
    for (const Case &c : cases) {
        const fs::path out = tmp / c.name;
        fs::create_directories(out / "docs");
        WriteFile(out / "docs/a.txt", "old");
        WriteFile(out / "b.txt", "old");
        JobSpec spec = ExtractSpec(archive, out);
        spec.options.overwrite_existing = c.overwrite;
        spec.options.prompt_to_overwrite = c.prompt;
        spec.answers.replies = c.replies;
        const JobRecord job = RunEngine(spec);
        EXPECT_EQ(job.status, c.status) << c.name << job.AllText();
        EXPECT_EQ(job.replaced.size(), c.questions) << c.name;
        std::string freshA;
        // Rebuilds what SmallArchive stores as docs/a.txt, so the two must change together.
        for (int i = 0; i < 1000; ++i) freshA += "alpha ";
        // Reduces a file to "old" or "new" for comparison with the table. Other content, such as a
        // half-written file, comes back with its text so that the failure shows it.
        auto state = [](const fs::path &p, const std::string &fresh) {
            const std::string s = ReadFile(p);
            return s == "old"   ? std::string("old")
                   : s == fresh ? std::string("new")
                                : "other: " + s;
        };
        EXPECT_EQ(state(out / "docs/a.txt", freshA), c.a) << c.name;
        EXPECT_EQ(state(out / "b.txt", "bravo"), c.b) << c.name;
        // A skipped file gets its line just as an extracted one does, so the count is 3 in all
        // rows.
        EXPECT_EQ(job.messages.size(), 3u) << c.name << job.AllText();
        // Rows without replies ask nothing and leave replaced empty, where index 0 would be out of
        // range.
        if (!c.replies.empty()) {
            EXPECT_EQ(job.replaced[0], (out / "docs/a.txt").string());
        }
        // Wrapped in std::string to compare the text; with two char pointers == would compare
        // addresses.
        if (std::string(c.b) == "old") {
            EXPECT_NE(job.AllText().find("skipping: b.txt (exists)\n"), std::string::npos);
        }
        // No temporary files are left behind.
        for (const auto &[path, _] : ReadTree(out))
            EXPECT_EQ(path.find(".kiv"), std::string::npos) << path;
    }
}

// A writer killed between writing a replacement and renaming it leaves it
// under a hidden temporary name; the next job that writes there removes what
// gone processes left, and nothing of a live writer or of the user.
TEST(EngineOptions, TemporariesOfKilledWritersAreRemoved) {
    TempDir tmp;
    const fs::path archive = SmallArchive(tmp);
    const fs::path out = tmp / "out";
    fs::create_directories(out / "docs");
    WriteFile(out / "docs/a.txt", "old");
    // Yields the id of a process that has ended. The child leaves through _exit so that it doesn't
    // run the exit handlers or flush the buffers it shares with the test program.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    // Reaping is needed: until then the child remains as a zombie, its id still exists, and it
    // could pass for a live writer.
    waitpid(gone, nullptr, 0);
    auto temp = [](pid_t pid, const char *tail) {
        char name[64];
        // The name is the target's with a leading dot, ".kiv", the process id as eight hex digits
        // and the tail. Process 4660 with the tail 0badc0de gives .a.txt.kiv000012340badc0de.
        snprintf(name, sizeof(name), ".a.txt.kiv%08x%s", unsigned(pid), tail);
        return std::string(name);
    };
    // The parent of the test program is still running, so it stands in for a live writer.
    const std::string left = temp(gone, "0badc0de"), live = temp(getppid(), "00c0ffee");
    // Each name misses the pattern of a removable temporary in one way: a live process, upper-case
    // hex digits, no hex digits at all, and a tail of seven digits instead of eight.
    const std::vector<std::string> kept = {live, temp(gone, "0BADC0DE"), ".a.txt.kivnotoursatall",
                                           temp(gone, "0badc0d")};
    WriteFile(out / "docs" / left, "whole new content of a killed job");
    // The link's target would be docs/b.txt, which doesn't exist. fs::exists follows links and
    // would say false from the start, so the check below uses is_symlink.
    fs::create_symlink("b.txt", out / "docs" / temp(gone, "00005ace"));
    for (const std::string &name : kept) WriteFile(out / "docs" / name, "not the job's to remove");
    JobSpec spec = ExtractSpec(archive, out);
    spec.options.overwrite_existing = 1;
    const JobRecord job = RunEngine(spec);
    ASSERT_EQ(job.status, 0) << job.AllText();
    EXPECT_NE(ReadFile(out / "docs/a.txt"), "old");
    EXPECT_FALSE(fs::exists(out / "docs" / left));
    EXPECT_FALSE(fs::is_symlink(out / "docs" / temp(gone, "00005ace")));
    for (const std::string &name : kept)
        EXPECT_EQ(ReadFile(out / "docs" / name), "not the job's to remove") << name;
}

TEST(EngineOptions, ExtractOnlyNewer) {
    TempDir tmp;
    const fs::path archive = SmallArchive(tmp);  // docs/a.txt 2021, b.txt 1998
    const fs::path out = tmp / "out";
    fs::create_directories(out / "docs");
    WriteFile(out / "docs/a.txt", "older target");
    WriteFile(out / "b.txt", "newer target");
    const std::time_t y2000 = 946684800;
    struct timespec old[2] = {{y2000, 0}, {y2000, 0}};
    // Has to come after WriteFile, since writing sets the modification time to now. The target
    // then dates from 2000, before the entry's 2021, while b.txt on disk keeps the current time,
    // later than its entry's 1998.
    utimensat(AT_FDCWD, (out / "docs/a.txt").c_str(), old, 0);
    JobSpec spec = ExtractSpec(archive, out);
    spec.options.extract_only_newer = 1;
    // Overwriting is on, yet b.txt must survive: the newer check decides before the overwrite
    // option does.
    spec.options.overwrite_existing = 1;
    const JobRecord job = RunEngine(spec);
    // Skipping a file that isn't newer counts as success, unlike skipping one because it exists,
    // which gives KIVUNZIP_WARNING.
    EXPECT_EQ(job.status, 0) << job.AllText();
    EXPECT_EQ(ReadFile(out / "b.txt"), "newer target");
    EXPECT_NE(ReadFile(out / "docs/a.txt"), "older target");
    EXPECT_EQ(ReadFile(out / "with space/c d.txt"), "charlie");  // missing targets are extracted
    EXPECT_EQ(job.messages[1], "skipping: b.txt (not newer)\n");
}

TEST(EngineOptions, LineEndsOfTextEntries) {
    TempDir tmp;
    const auto made = RunPython(R"PY(
import zipfile, sys
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    i = zipfile.ZipInfo('text.txt'); i.internal_attr = 1
    z.writestr(i, b'one\r\ntwo\r\nlone\rcr\r\n' * 3)
    z.writestr('binary.bin', b'one\r\ntwo\r\n')
)PY",
                                {(tmp / "t.zip").string()});
    ASSERT_EQ(made.exitCode, 0);
    JobSpec spec = ExtractSpec(tmp / "t.zip", tmp / "out");
    // Conversion applies to entries marked as text, which the script does by setting internal_attr
    // to 1; binary.bin lacks the mark and must keep its bytes.
    spec.options.convert_line_ends = 1;
    ASSERT_EQ(RunEngine(spec).status, 0);
    std::string expected;
    // Just the CR of a CR LF pair is removed. The lone CR inside "lone\rcr" stays.
    for (int i = 0; i < 3; ++i) expected += "one\ntwo\nlone\rcr\n";
    EXPECT_EQ(ReadFile(tmp / "out/text.txt"), expected);
    EXPECT_EQ(ReadFile(tmp / "out/binary.bin"), "one\r\ntwo\r\n");
}

// Restored permissions: the umask taken away (as tar and 7zz do for a user
// who is not root), setuid, setgid and sticky dropped, 0000 kept; an entry
// without Unix permissions gets what a new file gets. Folder entries too,
// once the files in them are written (a read-only folder still takes its
// file; a private one never comes back readable by everyone).
TEST(EngineOptions, UnixModesUnderTheUmaskWithoutSpecialBits) {
    TempDir tmp;
    const auto made = RunPython(R"PY(
import zipfile, sys
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, mode in (('run.sh', 0o755), ('suid', 0o4755), ('sgid-sticky', 0o3775),
                       ('private', 0o600), ('none', 0), ('open', 0o666), ('all', 0o777)):
        i = zipfile.ZipInfo(name); i.create_system = 3; i.external_attr = (0o100000 | mode) << 16
        z.writestr(i, name)
    i = zipfile.ZipInfo('dos'); i.create_system = 0; i.external_attr = 0x20
    z.writestr(i, 'dos')
    for name, mode in (('secret/', 0o700), ('ro/', 0o555), ('ro/in.txt', 0o100444),
                       ('typed-only/', 0)):
        i = zipfile.ZipInfo(name); i.create_system = 3
        i.external_attr = ((mode if mode > 0o7777 else 0o40000 | mode) << 16) | (
            0x10 if name.endswith('/') else 0)
        z.writestr(i, '' if name.endswith('/') else name)
)PY",
                                {(tmp / "m.zip").string()});
    ASSERT_EQ(made.exitCode, 0);
    const struct {
        const char *name;
        mode_t stored;
    } entries[] = {{"run.sh", 0755}, {"suid", 0755}, {"sgid-sticky", 0775}, {"private", 0600},
                   {"none", 0},      {"open", 0666}, {"all", 0777},         {"dos", 0666},
                   {"secret", 0700}, {"ro", 0555},   {"ro/in.txt", 0444},   {"typed-only", 0777}};
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002), mode_t(0)}) {
        const fs::path out = tmp / ("out" + std::to_string(mask));
        const mode_t old = umask(mask);
        const int32_t status = RunEngine(ExtractSpec(tmp / "m.zip", out)).status;
        umask(old);
        ASSERT_EQ(status, 0);
        for (const auto &e : entries) {
            struct stat st {};
            ASSERT_EQ(stat((out / e.name).c_str(), &st), 0) << e.name;
            EXPECT_EQ(st.st_mode & 07777, e.stored & ~mask) << e.name << " umask " << mask;
        }
        fs::permissions(out / "ro", fs::perms::owner_all);  // so that it can be removed
    }
}

TEST(EnginePasswords, ZipEncryptedEntries) {
    TempDir tmp;
    WriteFile(tmp / "one.txt", TextLikeData(20000, 5));
    WriteFile(tmp / "two.txt", "second secret");
    ASSERT_NO_FATAL_FAILURE(kivtest::MakeTraditionalZip(tmp.path(), "enc.zip", "s3cret pw",
                                                        {"one.txt", "two.txt"}, {"wrong", "nope"}));

    const JobRecord list = RunEngine(ListSpec(tmp / "enc.zip"));
    ASSERT_EQ(list.listed.size(), 2u);
    EXPECT_EQ(list.listed[0].crypt, int32_t('E'));
    EXPECT_TRUE(list.passwordEntries.empty());

    // Wrong, then right: the accepted password serves the second entry too.
    JobSpec spec = ExtractSpec(tmp / "enc.zip", tmp / "ok");
    spec.answers.passwords = {"wrong", "s3cret pw"};
    JobRecord job = RunEngine(spec);
    EXPECT_EQ(job.status, 0) << job.AllText();
    EXPECT_EQ(job.passwordEntries, (std::vector<std::string>{"one.txt", "one.txt"}));
    EXPECT_EQ(ReadFile(tmp / "ok/one.txt"), TextLikeData(20000, 5));
    EXPECT_EQ(ReadFile(tmp / "ok/two.txt"), "second secret");
    EXPECT_EQ(job.AllText().find("s3cret"), std::string::npos);

    // Three wrong answers per entry, then the entry is skipped.
    spec = ExtractSpec(tmp / "enc.zip", tmp / "bad");
    spec.answers.passwords.assign(10, "nope");
    job = RunEngine(spec);
    EXPECT_EQ(job.status, KIVUNZIP_ERR_BAD_PASSWORD);
    EXPECT_EQ(job.passwordEntries.size(), 6u);
    EXPECT_FALSE(fs::exists(tmp / "bad/one.txt"));
    EXPECT_EQ(job.messages[0], "skipping: one.txt (incorrect password)\n");
    EXPECT_EQ(job.AllText().find("nope"), std::string::npos);

    // "No password" stops the questions for that entry at once.
    spec = ExtractSpec(tmp / "enc.zip", tmp / "none");
    spec.options.test_only = 1;
    job = RunEngine(spec);
    EXPECT_EQ(job.status, KIVUNZIP_ERR_BAD_PASSWORD);
    EXPECT_EQ(job.passwordEntries.size(), 2u);

    // Test mode checks the content with the password.
    spec.answers.passwords = {"s3cret pw"};
    job = RunEngine(spec);
    EXPECT_EQ(job.status, 0) << job.AllText();
    EXPECT_EQ(job.messages[0], "testing: one.txt  OK\n");

    // About one wrong password in 256 passes the cipher's one-byte check; the
    // CRC then fails, and the text says what it may mean.
    ASSERT_NO_FATAL_FAILURE(kivtest::MakeTraditionalZip(tmp.path(), "stored.zip", "s3cret pw",
                                                        {"two.txt"}, {}, {"-0"}));
    const auto passing = RunPython(R"PY(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
for i in range(100000):
    try:
        z.read('two.txt', pwd=b'w%d' % i)
    except RuntimeError:  # refused by the check byte
        continue
    except zipfile.BadZipFile:  # passed it, failed the CRC
        print('w%d' % i, end='')
        break
)PY",
                                   {(tmp / "stored.zip").string()});
    ASSERT_EQ(passing.exitCode, 0) << passing.output;
    ASSERT_FALSE(passing.output.empty());
    spec = ExtractSpec(tmp / "stored.zip", tmp / "never");
    spec.options.test_only = 1;
    spec.answers.passwords = {passing.output};
    job = RunEngine(spec);
    EXPECT_EQ(job.status, KIVUNZIP_ERR_MINOR) << job.AllText();
    EXPECT_NE(job.AllText().find("testing: two.txt  bad CRC or wrong password: CRC "),
              std::string::npos)
        << job.AllText();
}

TEST(EngineExports, OnlyTheTwoEntryPointsAndTheExtension) {
    if (!HaveTool("nm"))
        GTEST_SKIP() << "nm missing";
    EXPECT_EQ(
        kivtest::ExportedSymbols(EngineFile()),
        (std::vector<std::string>{"KivUnzipGetExtension", "UzpVersion2", "Wiz_SingleEntryUnzip"}));
}

TEST(EngineExports, VersionRecord) {
    UnzipVersionInfo info{};
    // Filling the record with blanks exposes fields the engine doesn't write: beta compares equal
    // to "" just if a terminator was stored there. The length has to be set afterwards, or the
    // fill would overwrite it.
    memset(&info, ' ', sizeof(info));
    info.length = sizeof(info);
    EngineVersion()(&info);
    EXPECT_STREQ(info.beta, "");
    EXPECT_NE(std::string(info.date).find("20"), std::string::npos);
    EXPECT_EQ(info.version[3][0], 1);
    UnzipVersionInfo tooShort{};
    // A length smaller than the record must make the engine leave it alone, so date keeps the zero
    // it was initialized with.
    tooShort.length = 10;
    EngineVersion()(&tooShort);
    EXPECT_EQ(tooShort.date[0], '\0');
}

}  // namespace
