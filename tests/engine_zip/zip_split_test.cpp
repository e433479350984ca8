// Split archives written by the engine (NAME.z01 ... NAME.zip, as zip -s
// writes them): each layout is read by 7zz, joined by zip -s 0 and tested by
// unzip, read by our own unzip engine, and walked part by part to check that
// no header crosses the end of a part. Then what a split job must never do:
// change a split archive, leave parts of a failed job, or leave parts of an
// older set behind the new one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../engine_unzip/engine_harness.h"
#include "test_support.h"
#include "zip_ext_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

// Walks the parts of the split archive `argv[1]` (NAME.zip, its disks
// beside it): the spanning signature, the end record's disk fields, and
// every central and local header whole on one part. Prints the number of
// parts, or the first fault.
const char kWalk[] = R"(
import struct, sys, os
last = sys.argv[1]; stem = last[:-4]
end = open(last, 'rb').read()
e = end.rfind(b'PK\x05\x06')
disk, cd_disk, on_disk, total, cd_size, cd_off = struct.unpack('<HHHHII', end[e+4:e+20])
parts = [open('%s.z%02d' % (stem, d + 1), 'rb').read() for d in range(disk)] + [end]
assert parts[0][:4] == b'PK\x07\x08', 'no spanning signature'
if e >= 20 and end[e-20:e-16] == b'PK\x06\x07':
    z = end[struct.unpack('<Q', end[e-12:e-4])[0]:]
    _, _, _, disk, cd_disk, on_disk, total, cd_size, cd_off = struct.unpack('<IQHHIIQQQ', z[:48])
    cd_off = struct.unpack('<Q', z[48:56])[0]
d, pos, seen, last_count = cd_disk, cd_off, 0, 0
while seen < total:
    if pos >= len(parts[d]):
        d, pos = d + 1, 0
        continue
    p = parts[d]
    assert p[pos:pos+4] == b'PK\x01\x02', 'central header %d not whole at disk %d' % (seen, d)
    n, m, k = struct.unpack('<HHH', p[pos+28:pos+34])
    assert pos + 46 + n + m + k <= len(p), 'central header %d crosses a part' % seen
    ld, = struct.unpack('<H', p[pos+34:pos+36]); lo, = struct.unpack('<I', p[pos+42:pos+46])
    x = p[pos+46+n:pos+46+n+m]; i = 0
    while i + 4 <= len(x):
        fid, size = struct.unpack('<HH', x[i:i+4])
        if fid == 1:
            vals = x[i+4:i+4+size]; j = 0
            for field in ('u', 'c'):
                if struct.unpack('<I', p[pos+(24 if field == 'u' else 20):][:4])[0] == 0xFFFFFFFF: j += 8
            if lo == 0xFFFFFFFF: lo, = struct.unpack('<Q', vals[j:j+8]); j += 8
            if ld == 0xFFFF: ld, = struct.unpack('<I', vals[j:j+4])
        i += 4 + size
    q = parts[ld]
    assert q[lo:lo+4] == b'PK\x03\x04', 'local header %d not at its offset' % seen
    ln, lm = struct.unpack('<HH', q[lo+26:lo+30])
    assert lo + 30 + ln + lm <= len(q), 'local header %d crosses a part' % seen
    last_count = last_count + 1 if d == len(parts) - 1 else 0
    pos += 46 + n + m + k; seen += 1
assert disk == len(parts) - 1, 'end record disk'
assert on_disk == last_count, 'entries on the last disk %d, counted %d' % (on_disk, last_count)
assert all(len(p) <= int(sys.argv[2]) for p in parts), 'a part above the size'
print(len(parts))
)";

struct Layout {
    const char *label;
    uint64_t partSize;
    int32_t cipher;
    size_t minParts, maxParts;
    // The source tree.
    std::map<std::string, std::string> files;
};

std::map<std::string, std::string> ManyFiles() {
    std::map<std::string, std::string> files;
    // Headers of every size, so that some meet the end of a part.
    for (uint32_t i = 0; i < 300; ++i)
        files["dir/a_rather_long_name_for_a_small_file_" + std::to_string(i) + ".bin"] =
            RandomData(i * 41 % 700, i);
    return files;
}

// Part sizes are not multiples of 16 KiB: zip -s 0 joins its own split
// archives of such sizes wrongly (an entry over several parts reads back
// damaged), which would hide what these tests look for.
const Layout kLayouts[] = {
    {"OnePart", 65 * 1024, KIVZIP_CIPHER_NONE, 1, 1, {{"a.txt", TextLikeData(5000, 1)}}},
    {"TwoParts", 65 * 1024, KIVZIP_CIPHER_NONE, 2, 2, {{"a.bin", RandomData(90000, 2)}}},
    {"EntryLargerThanParts",
     100 * 1024,
     KIVZIP_CIPHER_NONE,
     8,
     10,
     {{"big.bin", RandomData(700000, 3)}, {"t.txt", TextLikeData(300000, 4)}}},
    {"HeadersAtBoundaries", 65 * 1024, KIVZIP_CIPHER_NONE, 3, 6, ManyFiles()},
    {"Traditional",
     65 * 1024,
     KIVZIP_CIPHER_TRADITIONAL,
     3,
     4,
     {{"a.bin", RandomData(150000, 5)}, {"b.txt", TextLikeData(90000, 6)}}},
    {"Aes256",
     65 * 1024,
     KIVZIP_CIPHER_AES256,
     3,
     4,
     {{"a.bin", RandomData(150000, 7)}, {"b.txt", TextLikeData(90000, 8)}}},
};

void PrintTo(const Layout &l, std::ostream *os) {
    *os << l.label;
}

std::map<std::string, std::string> Files(const fs::path &root) {
    auto tree = ReadTree(root);
    for (auto it = tree.begin(); it != tree.end();)
        it = it->first.back() == '/' ? tree.erase(it) : std::next(it);
    return tree;
}

ExtJob SplitJob(const fs::path &archive, const fs::path &src, uint64_t partSize) {
    ExtJob job;
    job.archive = archive.string();
    job.baseDir = src.string();
    job.names = {"."};
    job.splitSize = partSize;
    return job;
}

class SplitWriting : public ::testing::TestWithParam<Layout> {};

TEST_P(SplitWriting, ReadByEveryReader) {
    const Layout &l = GetParam();
    TempDir tmp;
    const fs::path src = tmp / "src", out = tmp / "out";
    fs::create_directories(out);
    for (const auto &[name, content] : l.files) {
        fs::create_directories((src / name).parent_path());
        WriteFile(src / name, content);
    }
    const std::string password = l.cipher ? "pass word" : "";
    ExtJob job = SplitJob(out / "s.zip", src, l.partSize);
    job.cipher = l.cipher;
    job.password = password;
    const ExtRecord made = RunExt(job);
    ASSERT_EQ(made.status, KIVZIP_OK) << made.Text();

    const CommandResult walk =
        RunPython(kWalk, {(out / "s.zip").string(), std::to_string(l.partSize)});
    ASSERT_EQ(walk.exitCode, 0) << walk.output;
    const size_t parts = std::stoul(walk.output);
    EXPECT_GE(parts, l.minParts);
    EXPECT_LE(parts, l.maxParts);
    // Only the set: no temporary part is left.
    EXPECT_EQ(NamesIn({out}).size(), parts);

    const std::map<std::string, std::string> expected = Files(src);
    JobSpec read = ExtractSpec(out / "s.zip", tmp / "ours");
    if (!password.empty())
        read.answers.passwords = {password};
    const JobRecord ours = RunEngine(read);
    EXPECT_EQ(ours.status, 0) << ours.AllText();
    EXPECT_EQ(Files(tmp / "ours"), expected);

    if (HaveTool("7zz")) {
        const CommandResult t =
            kivtest::Run({"7zz", "t", "-bd", "-p" + password, (out / "s.zip").string()});
        EXPECT_EQ(t.exitCode, 0) << t.output;
        EXPECT_NE(t.output.find("Everything is Ok"), std::string::npos) << t.output;
    }
    if (HaveTool("zip") && HaveTool("unzip")) {
        const fs::path joined = tmp / "joined.zip";
        const CommandResult join = kivtest::Run(
            {"zip", "-q", "-s", "0", (out / "s.zip").string(), "--out", joined.string()});
        ASSERT_EQ(join.exitCode, 0) << join.output;
        // unzip 6 has no AES: the joined archive is checked by 7zz instead.
        const CommandResult t =
            l.cipher == KIVZIP_CIPHER_AES256
                ? kivtest::Run({"7zz", "t", "-bd", "-p" + password, joined.string()})
                : kivtest::Run({"unzip", "-tq", "-P", password, joined.string()});
        EXPECT_EQ(t.exitCode, 0) << t.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SplitWriting, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.label); });

// A split archive is refused by every job that would change it, and stays as
// it was; so does a job with a split size or name the form cannot take.
TEST(SplitWritingRules, RefusalsChangeNothing) {
    TempDir tmp;
    WriteFile(tmp / "src/a.bin", RandomData(200000, 1));
    const fs::path archive = tmp / "out/s.zip";
    fs::create_directories(archive.parent_path());
    ASSERT_EQ(RunExt(SplitJob(archive, tmp / "src", 65 * 1024)).status, KIVZIP_OK);
    const std::map<std::string, std::string> before = ReadTree(tmp / "out");
    ASSERT_GE(before.size(), 3u);

    ExtJob add = SplitJob(archive, tmp / "src", 0);
    ExtJob addSplit = SplitJob(archive, tmp / "src", 65 * 1024);
    ExtJob remove;
    remove.kind = KIVZIP_JOB_DELETE;
    remove.archive = archive.string();
    remove.names = {"a.bin"};
    for (const ExtJob *job : {&add, &addSplit, &remove}) {
        const ExtRecord r = RunExt(*job);
        EXPECT_EQ(r.status, KIVZIP_ERR_SPLIT) << r.Text();
        EXPECT_NE(r.Text().find("the last part of a split archive"), std::string::npos) << r.Text();
    }
    EXPECT_EQ(ReadTree(tmp / "out"), before);

    struct Bad {
        const char *label;
        std::string archive;
        uint64_t size;
        int32_t sink;
    };
    const Bad bad[] = {
        {"below the least size", (tmp / "b.zip").string(), 65535, KIVZIP_SINK_PATH},
        {"beyond 4 GiB", (tmp / "b.zip").string(), 1ull << 32, KIVZIP_SINK_PATH},
        {"not named .zip", (tmp / "b.bin").string(), 65536, KIVZIP_SINK_PATH},
        {"a stream", "", 65536, KIVZIP_SINK_FD},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.label);
        ExtJob job = SplitJob(b.archive, tmp / "src", b.size);
        job.sink = b.sink;
        job.fd = 1;
        EXPECT_EQ(RunExt(job).status, KIVZIP_ERR_BAD_OPTIONS);
    }
    EXPECT_FALSE(fs::exists(tmp / "b.zip"));
    EXPECT_FALSE(fs::exists(tmp / "b.z01"));
}

// A job given up half way leaves neither parts nor temporary files; a new
// set replaces an older, longer one of the same name whole, its surplus
// parts removed.
TEST(SplitWritingRules, NothingHalfWrittenNothingStale) {
    TempDir tmp;
    WriteFile(tmp / "src/a.bin", RandomData(900000, 2));
    const fs::path out = tmp / "out";
    fs::create_directories(out);
    ExtJob cancelled = SplitJob(out / "s.zip", tmp / "src", 65 * 1024);
    int calls = 0;
    cancelled.onProgress = [&](const ZipExtProgress &p) {
        return p.done > 300000 || ++calls > 1000;
    };
    const ExtRecord r = RunExt(cancelled);
    EXPECT_EQ(r.status, KIVZIP_ERR_CANCELLED) << r.Text();
    EXPECT_EQ(NamesIn({out}), std::vector<std::string>{});

    ASSERT_EQ(RunExt(SplitJob(out / "s.zip", tmp / "src", 65 * 1024)).status, KIVZIP_OK);
    ASSERT_TRUE(fs::exists(out / "s.z13"));
    fs::remove(out / "s.zip");  // the older set's last part gone: its others are stale
    WriteFile(tmp / "small/b.bin", RandomData(100000, 3));
    ASSERT_EQ(RunExt(SplitJob(out / "s.zip", tmp / "small", 65 * 1024)).status, KIVZIP_OK);
    EXPECT_EQ(NamesIn({out}), (std::vector<std::string>{"s.z01", "s.zip"}));
    const JobRecord ours = RunEngine(ExtractSpec(out / "s.zip", tmp / "ours"));
    EXPECT_EQ(ours.status, 0) << ours.AllText();
    EXPECT_EQ(Files(tmp / "ours"), Files(tmp / "small"));
}

// An archive of one file written again split, with a file added: its old
// entries are copied part by part, each local header whole on one part.
TEST(SplitWritingRules, OneFileArchiveSplitWhenAddedTo) {
    TempDir tmp;
    // Headers longer than the data behind them: most part boundaries fall
    // on one unless the copy ends the part before it.
    for (uint32_t i = 0; i < 1500; ++i)
        WriteFile(
            tmp / "src" / ("an_entry_name_long_enough_to_weigh_" + std::to_string(i) + ".bin"),
            RandomData(i * 7 % 60, i));
    fs::create_directories(tmp / "out");
    ASSERT_EQ(RunExt(SplitJob(tmp / "out/s.zip", tmp / "src", 0)).status, KIVZIP_OK);
    WriteFile(tmp / "more/z.txt", TextLikeData(3000, 9));
    const ExtRecord r = RunExt(SplitJob(tmp / "out/s.zip", tmp / "more", 65 * 1024));
    ASSERT_EQ(r.status, KIVZIP_OK) << r.Text();
    const CommandResult walk = RunPython(kWalk, {(tmp / "out/s.zip").string(), "66560"});
    ASSERT_EQ(walk.exitCode, 0) << walk.output;
    EXPECT_GE(std::stoul(walk.output), 3u);
    const JobRecord ours = RunEngine(ExtractSpec(tmp / "out/s.zip", tmp / "ours"));
    EXPECT_EQ(ours.status, 0) << ours.AllText();
    std::map<std::string, std::string> expected = Files(tmp / "src");
    expected["z.txt"] = TextLikeData(3000, 9);
    EXPECT_EQ(Files(tmp / "ours"), expected);
}

// An entry above 4 GiB (a sparse file) over many parts: ZIP64 sizes in a
// split archive, the walk's ZIP64 extra read, each reader's test. It reads
// 4 GiB several times, so it runs only with KIVZIP_HEAVY_TESTS set.
TEST(SplitWritingRules, Zip64EntryOverManyParts) {
    if (!std::getenv("KIVZIP_HEAVY_TESTS"))
        GTEST_SKIP() << "set KIVZIP_HEAVY_TESTS=1 to run";
    TempDir tmp;
    WriteFile(tmp / "src/small.txt", "small\n");
    WriteFile(tmp / "src/sparse.bin", "head");
    fs::resize_file(tmp / "src/sparse.bin", (4ull << 30) + 4096);
    fs::create_directories(tmp / "out");
    ExtJob job = SplitJob(tmp / "out/s.zip", tmp / "src", 1000 * 1024);
    job.level = 1;
    const ExtRecord made = RunExt(job);
    ASSERT_EQ(made.status, KIVZIP_OK) << made.Text();
    const CommandResult walk = RunPython(kWalk, {(tmp / "out/s.zip").string(), "1024000"});
    ASSERT_EQ(walk.exitCode, 0) << walk.output;
    EXPECT_GE(std::stoul(walk.output), 3u);
    JobSpec test = ExtractSpec(tmp / "out/s.zip", tmp / "never");
    test.options.test_only = 1;
    const JobRecord ours = RunEngine(test);
    EXPECT_EQ(ours.status, 0) << ours.AllText();
    const CommandResult t = kivtest::Run({"7zz", "t", "-bd", (tmp / "out/s.zip").string()});
    EXPECT_EQ(t.exitCode, 0) << t.output;
    const CommandResult join = kivtest::Run({"zip", "-q", "-s", "0", (tmp / "out/s.zip").string(),
                                             "--out", (tmp / "joined.zip").string()});
    ASSERT_EQ(join.exitCode, 0) << join.output;
    const CommandResult u = kivtest::Run({"unzip", "-tqq", (tmp / "joined.zip").string()});
    EXPECT_EQ(u.exitCode, 0) << u.output;
}

// A host built before split archives sends the shorter record of version
// 1: it is taken, and writes one archive file.
TEST(SplitWritingRules, VersionOneRecordStillValid) {
    TempDir tmp;
    WriteFile(tmp / "src/a.bin", RandomData(200000, 4));
    ExtJob job = SplitJob(tmp / "s.zip", tmp / "src", 65 * 1024);
    job.recordSize = offsetof(ZipExtJob, split_size);
    const ExtRecord r = RunExt(job);
    EXPECT_EQ(r.status, KIVZIP_OK) << r.Text();
    EXPECT_FALSE(fs::exists(tmp / "s.z01"));
    EXPECT_EQ(RunEngine(ListSpec(tmp / "s.zip")).listed.size(), 1u);
}

}  // namespace
