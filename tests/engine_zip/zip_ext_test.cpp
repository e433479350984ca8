// The extension interface of the zip engine (kivzip_ext.h): jobs on contexts,
// to a path, a pipe or a callback, the edits (delete, rename, comment), two
// jobs at once, cancel, and the structured messages and progress; every
// archive checked by the independent readers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <thread>

#include "test_support.h"
#include "zip_ext_harness.h"
#include "zip_harness.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

// 17 MiB, or 17,825,792 bytes. TableOfCreateJobs expects a data descriptor for a file of this size
// on a stream, so a smaller value could break that check.
constexpr size_t kStreamedSize = 17u << 20;  // above the engine's whole-file limit

// The files of a folder an archive should hold, as ArchiveContents gives them.
using Contents = std::map<std::string, std::string>;

// Leaves the other fields at the ExtJob defaults: kind add, a path as the sink, no cipher. Tests
// then change only what they are about.
ExtJob AddJob(const fs::path &archive, const fs::path &base, std::vector<std::string> names) {
    ExtJob job;
    job.archive = archive.string();
    job.baseDir = base.string();
    job.names = std::move(names);
    return job;
}

// Python's zipfile on the archive: the comment, then per entry its name,
// whether it has a data descriptor (flag bit 3) and its UTF-8 flag.
std::string Layout(const fs::path &archive) {
    // Tests search this output for text such as "big.dat dd" or "big.dat -", so the order and
    // spacing of the printed words matter to them.
    return RunPython(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
print(repr(z.comment))
for i in z.infolist():
    print(i.filename, i.flag_bits & 8 and 'dd' or '-', i.flag_bits & 0x800 and 'utf8' or '-')
)",
                     {archive.string()})
        .output;
}

std::string CommentOf(const fs::path &archive) {
    // Written as raw bytes without a newline at the end, so the output can be compared with the
    // expected comment as it is, line breaks included.
    return RunPython(
               "import sys,zipfile\nsys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1])."
               "comment)",
               {archive.string()})
        .output;
}

// What a folder holds besides the archive: temporary and lock files left over.
std::set<std::string> Leftovers(const fs::path &folder, const fs::path &archive) {
    std::set<std::string> names;
    // Looks at one level and passes over folders, so the input tree beside an archive does not
    // count as left over.
    for (const auto &e : fs::directory_iterator(folder))
        if (e.path() != archive && !e.is_directory())
            names.insert(e.path().filename().string());
    return names;
}

// Returns an empty string when both programs accept the archive, otherwise their output. Python's
// zipfile cannot decrypt AES, so these archives need readers of their own. With -xO bsdtar has to
// decrypt the data but writes it to stdout and leaves no files behind.
std::string AesReadersReject(const fs::path &archive, const std::string &password) {
    std::string failures;
    const auto t = kivtest::Run({"7zz", "t", "-p" + password, archive.string()});
    if (t.exitCode != 0)
        failures += "7zz: " + t.output;
    const auto b = kivtest::Run({"bsdtar", "--passphrase", password, "-xOf", archive.string()});
    if (b.exitCode != 0)
        failures += "bsdtar: " + b.output;
    return failures;
}

Contents Extracted7zz(const fs::path &archive, const fs::path &dir, const std::string &password) {
    // 7zz takes the values of -p and -o attached to the switch, without a space.
    const auto x =
        kivtest::Run({"7zz", "x", "-bd", "-p" + password, "-o" + dir.string(), archive.string()});
    // EXPECT rather than ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_EQ(x.exitCode, 0) << x.output;
    return TreeContents(dir);
}

// First calls the interface directly with records that RunExt could not build, then runs a table
// of jobs that differ from an add of a.txt in one respect each. Every refusal has to leave the
// disk as it was.
TEST(ZipExt, TableOfVersionsAndRefusedRecords) {
    const ZipExtInterface &zip = ZipExt();
    EXPECT_EQ(zip.size, sizeof(ZipExtInterface));
    EXPECT_EQ(zip.version, uint32_t(KIVZIP_EXT_VERSION));
    ZipExtContext *context = zip.create();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(zip.run(context, nullptr), KIVZIP_ERR_BAD_OPTIONS);
    ZipExtJob tooShort{};
    // A size that stops before the progress field is refused, while NewEntriesUnderAFolder passes
    // one that stops at split_size and is accepted.
    tooShort.size = offsetof(ZipExtJob, progress);
    EXPECT_EQ(zip.run(context, &tooShort), KIVZIP_ERR_BAD_OPTIONS);
    // The record is too short as well, so this shows only that a null context is answered with a
    // status.
    EXPECT_EQ(zip.run(nullptr, &tooShort), KIVZIP_ERR_BAD_OPTIONS);
    zip.destroy(context);

    TempDir tmp;
    WriteFile(tmp / "in/a.txt", "a\n");
    const fs::path archive = tmp / "a.zip";
    // `change` is applied to a fresh add job for a.txt, and `status` is what both the job and its
    // last message must carry.
    struct Case {
        const char *what;
        std::function<void(ExtJob &)> change;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"unknown kind", [](ExtJob &j) { j.kind = 99; }, KIVZIP_ERR_BAD_OPTIONS},
        {"no archive", [](ExtJob &j) { j.archive.clear(); }, KIVZIP_ERR_BAD_OPTIONS},
        {"unknown sink", [](ExtJob &j) { j.sink = 7; }, KIVZIP_ERR_BAD_OPTIONS},
        {"fd sink without fd", [](ExtJob &j) { j.sink = KIVZIP_SINK_FD; }, KIVZIP_ERR_BAD_OPTIONS},
        {"relative name, no base", [](ExtJob &j) { j.baseDir.clear(); }, KIVZIP_ERR_BAD_OPTIONS},
        {"relative base", [](ExtJob &j) { j.baseDir = "in"; }, KIVZIP_ERR_BAD_OPTIONS},
        {"unknown method", [](ExtJob &j) { j.method = 12; }, KIVZIP_ERR_BAD_OPTIONS},
        {"level 10", [](ExtJob &j) { j.level = 10; }, KIVZIP_ERR_BAD_OPTIONS},
        {"unknown cipher", [](ExtJob &j) { j.cipher = 3; }, KIVZIP_ERR_BAD_OPTIONS},
        {"cipher, no password", [](ExtJob &j) { j.cipher = KIVZIP_CIPHER_AES256; },
         KIVZIP_ERR_BAD_OPTIONS},
        {"unknown mode", [](ExtJob &j) { j.mode = 5; }, KIVZIP_ERR_BAD_OPTIONS},
        {"recursion 3", [](ExtJob &j) { j.recurse = 3; }, KIVZIP_ERR_BAD_OPTIONS},
        {"folder leading out", [](ExtJob &j) { j.entryFolder = "docs/../../up"; },
         KIVZIP_ERR_BAD_OPTIONS},
        {"missing file", [](ExtJob &j) { j.names.push_back("nothing.txt"); },
         KIVZIP_ERR_FILE_MISSING},
        {"comment too long",
         [](ExtJob &j) {
             // The ZIP end record counts the comment in 16 bits, so 65535 bytes is the most it can
             // hold and this is one more.
             j.setComment = true;
             j.comment.assign(65536, 'c');
         },
         KIVZIP_ERR_COMMENT},
        {"comment with the end signature",
         [](ExtJob &j) {
             j.setComment = true;
             // The bytes PK 5 6 open the ZIP end record, and a reader searching backwards from the
             // end of the file could stop at them inside the comment. The length is given
             // outright: x, space, P, K, 5, 6, space, y make 8 bytes.
             j.comment = std::string("x PK\x05\x06 y", 8);
         },
         KIVZIP_ERR_COMMENT},
        {"rename without names", [](ExtJob &j) { j.kind = KIVZIP_JOB_RENAME; },
         KIVZIP_ERR_BAD_OPTIONS},
        {"delete without names",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_DELETE;
             // The job starts with a.txt as its name, which has to go for this case to be about an
             // empty list.
             j.names.clear();
         },
         KIVZIP_ERR_BAD_OPTIONS},
        {"delete in no archive", [](ExtJob &j) { j.kind = KIVZIP_JOB_DELETE; }, KIVZIP_ERR_OPEN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases can share one archive path because none of them may create it.
        ExtJob job = AddJob(archive, tmp / "in", {"a.txt"});
        c.change(job);
        const ExtRecord r = RunExt(job);
        EXPECT_EQ(r.status, c.status) << r.Text();
        // Every refusal says why, in one error message that carries the status.
        ASSERT_FALSE(r.messages.empty());
        // Looks at the last message because others can come first: a missing file is also reported
        // as a warning before the job fails.
        EXPECT_EQ(r.messages.back().kind, KIVZIP_MSG_ERROR) << r.Text();
        EXPECT_EQ(r.messages.back().status, c.status) << r.Text();
        EXPECT_FALSE(r.messages.back().reason.empty());
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_TRUE(Leftovers(tmp.path(), archive).empty());
    }
}

// Creating: a table of sinks, methods and ciphers over one tree that has a
// streamed file, a name with wildcard characters (a path, not a pattern), a
// hidden file, an empty folder and a name given as an absolute path.
TEST(ZipExt, TableOfCreateJobs) {
    // Each case writes the same tree and must give the same contents, whatever the sink, method or
    // cipher. The archives go beside `in`, not into it, so the tree does not change from case to
    // case.
    TempDir tmp;
    const fs::path base = tmp / "in";
    WriteFile(base / "docs/a.txt", TextLikeData(300000, 1));
    WriteFile(base / "docs/.hidden", "h\n");
    WriteFile(base / "docs/star*name?.txt", "literal\n");
    WriteFile(base / "big.dat", TextLikeData(kStreamedSize, 2));
    WriteFile(base / "rnd.bin", RandomData(40000, 3));
    fs::create_directories(base / "empty");
    // Folders count too, with a trailing slash in the name and "/" as their content. Here that
    // makes 7 entries: five files, docs/ and empty/.
    const Contents expected = TreeContents(base);

    struct Case {
        const char *what;
        int32_t sink;
        int32_t method;
        int32_t cipher;
    };
    const Case cases[] = {
        {"path, deflate", KIVZIP_SINK_PATH, KIVZIP_METHOD_DEFAULT, KIVZIP_CIPHER_NONE},
        {"pipe, deflate", KIVZIP_SINK_FD, KIVZIP_METHOD_DEFLATE, KIVZIP_CIPHER_NONE},
        {"callback, store", KIVZIP_SINK_CALLBACK, KIVZIP_METHOD_STORE, KIVZIP_CIPHER_NONE},
        {"pipe, traditional", KIVZIP_SINK_FD, KIVZIP_METHOD_DEFAULT, KIVZIP_CIPHER_TRADITIONAL},
        {"path, AES-128", KIVZIP_SINK_PATH, KIVZIP_METHOD_DEFAULT, KIVZIP_CIPHER_AES128},
        {"pipe, AES-192", KIVZIP_SINK_FD, KIVZIP_METHOD_DEFAULT, KIVZIP_CIPHER_AES192},
        {"callback, AES-256", KIVZIP_SINK_CALLBACK, KIVZIP_METHOD_DEFLATE, KIVZIP_CIPHER_AES256},
    };
    // Numbers the archives and the folders they are extracted to, so no case meets the output of
    // an earlier one.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = tmp / ("out" + std::to_string(++n) + ".zip");
        // big.dat is given by its absolute path but must be stored as "big.dat", because it lies
        // under the base folder.
        ExtJob job =
            AddJob(archive, base, {"docs", (base / "big.dat").string(), "rnd.bin", "empty"});
        job.method = c.method;
        job.cipher = c.cipher;
        // The space checks that the password arrives whole.
        job.password = c.cipher ? "pass word" : "";
        const bool stream = c.sink != KIVZIP_SINK_PATH;
        if (stream)
            job.archive.clear();  // nothing to read: a new archive
        ExtRecord r;
        std::string bytes;
        // RunExtToPipe sets the sink and the descriptor itself; the callback case has to set its
        // sink here, and a path is already the default.
        if (c.sink == KIVZIP_SINK_FD) {
            bytes = RunExtToPipe(job, r);
        } else if (c.sink == KIVZIP_SINK_CALLBACK) {
            job.sink = KIVZIP_SINK_CALLBACK;
            // Gathers the pieces in the order they come; 0 tells the engine that the write
            // succeeded.
            job.onWrite = [&](const void *data, size_t size) {
                bytes.append(static_cast<const char *>(data), size);
                return 0;
            };
            r = RunExt(job);
        } else {
            r = RunExt(job);
        }
        ASSERT_EQ(r.status, KIVZIP_OK) << r.Text();
        // Puts the streamed bytes where a path sink would have written them, so the checks below
        // are the same for all sinks.
        if (stream)
            WriteFile(archive, bytes);

        // Byte progress ends with every byte of the files done.
        ASSERT_FALSE(r.progress.empty());
        // Sums the bytes of the files only; folders, marked by the content "/", add to
        // entries_total but not to the byte total.
        uint64_t files = 0;
        for (const auto &[name, content] : expected)
            if (content != "/")
                files += content.size();
        EXPECT_EQ(r.progress.back().total, files);
        EXPECT_EQ(r.progress.back().done, files);
        EXPECT_EQ(r.progress.back().entries_total, expected.size());
        for (size_t i = 1; i < r.progress.size(); ++i)
            EXPECT_GE(r.progress[i].done, r.progress[i - 1].done);
        const ExtMessage *big = r.Find(KIVZIP_MSG_ENTRY, "big.dat");
        ASSERT_NE(big, nullptr) << r.Text();
        EXPECT_EQ(big->action, KIVZIP_ACTION_ADDED);
        EXPECT_EQ(big->size, kStreamedSize);
        EXPECT_EQ(big->path, (base / "big.dat").string());
        // 0 and 8 are the ZIP numbers for stored and deflated data; the default method is expected
        // to deflate.
        EXPECT_EQ(big->method, c.method == KIVZIP_METHOD_STORE ? 0 : 8);

        // Entries whose size is known only once written carry a data
        // descriptor on a stream; an archive written to a path is patched.
        const std::string layout = Layout(archive);
        EXPECT_NE(layout.find(stream ? "big.dat dd" : "big.dat -"), std::string::npos) << layout;
        // Relies on the AES constants being the highest ciphers, with the traditional one and none
        // below them.
        if (c.cipher >= KIVZIP_CIPHER_AES128) {
            EXPECT_EQ(AesReadersReject(archive, job.password), "");
            EXPECT_EQ(Extracted7zz(archive, tmp / ("x" + std::to_string(n)), job.password),
                      expected);
        } else {
            EXPECT_EQ(IndependentReadersReject(archive, job.password), "");
            EXPECT_EQ(ArchiveContents(archive, job.password), expected);
        }
        // Stored data with its size in a descriptor has no end that a streaming reader can see,
        // whereas deflated data marks its own end. Encrypted archives are left out because bsdtar
        // gets no passphrase here.
        if (stream && c.method != KIVZIP_METHOD_STORE && c.cipher == KIVZIP_CIPHER_NONE) {
            // A streaming reader walks the local headers as the bytes come.
            const auto s = kivtest::Run({"bsdtar", "-tf", "-"}, bytes);
            EXPECT_EQ(s.exitCode, 0) << s.output;
            EXPECT_NE(s.output.find("big.dat"), std::string::npos);
        }
    }
}

// New entries under a folder of the archive: named below it, an entry of
// the same whole name replaced; a record of the first version (without the
// field) adds at the top.
TEST(ZipExt, NewEntriesUnderAFolder) {
    // Runs three adds into one archive: the first makes an entry under a folder, the second
    // replaces it through another spelling of that folder, and the third passes a shorter record.
    TempDir tmp;
    const fs::path base = tmp / "in";
    WriteFile(base / "a.txt", "new a\n");
    WriteFile(base / "pack/inner.txt", "inner\n");
    const fs::path archive = tmp / "a.zip";
    ExtJob first = AddJob(archive, base, {"a.txt"});
    first.entryFolder = "docs/2027";
    ASSERT_EQ(RunExt(first).status, KIVZIP_OK);
    WriteFile(base / "a.txt", "newer a\n");
    ExtJob job = AddJob(archive, base, {"a.txt", "pack"});
    // The leading slash, the empty part and the dot must drop out, leaving docs/2027. The new
    // a.txt then has the same whole name as the first entry and replaces it, instead of standing
    // beside it.
    job.entryFolder = "/docs//2027/./";
    const ExtRecord r = RunExt(job);
    ASSERT_EQ(r.status, KIVZIP_OK) << r.Text();
    EXPECT_EQ(IndependentReadersReject(archive, ""), "");
    // Comparing the whole map also shows that no entries are made for docs/ and docs/2027/
    // themselves.
    EXPECT_EQ(ArchiveContents(archive, ""), (Contents{{"docs/2027/a.txt", "newer a\n"},
                                                      {"docs/2027/pack/", "/"},
                                                      {"docs/2027/pack/inner.txt", "inner\n"}}));

    ExtJob old = AddJob(archive, base, {"a.txt"});
    old.entryFolder = "docs/2027";
    // The folder is set above, but the declared size ends at split_size, and the a.txt expected at
    // the top shows that the engine did not read the folder.
    old.recordSize = offsetof(ZipExtJob, split_size);
    ASSERT_EQ(RunExt(old).status, KIVZIP_OK);
    EXPECT_EQ(ArchiveContents(archive, "").count("a.txt"), 1u);
}

// Edits of one archive, each from the same start: the result (or the
// archive byte for byte as it was, for a refused edit), its comment, and
// what the independent readers say.
TEST(ZipExt, TableOfEditJobs) {
    // Builds one archive, then runs each edit on its own copy of it. The expected contents are
    // worked out from `before`, the contents of the untouched archive.
    TempDir tmp;
    const fs::path base = tmp / "in";
    WriteFile(base / "docs/a.txt", "alpha\n");
    WriteFile(base / "docs/sub/b.txt", TextLikeData(50000, 4));
    WriteFile(base / "docs2/c.txt", "not under docs\n");
    WriteFile(base / "notes.txt", "notes\n");
    WriteFile(base / "x.log", "x\n");
    WriteFile(base / "y.log", "y\n");
    WriteFile(base / "secret.txt", "hidden words\n");
    const fs::path start = tmp / "start.zip";
    {
        ExtJob plain = AddJob(start, base, {"docs", "docs2", "notes.txt", "x.log", "y.log"});
        plain.setComment = true;
        plain.comment = "old comment";
        ASSERT_EQ(RunExt(plain).status, KIVZIP_OK);
        // An entry of another cipher in the same archive: renames keep it readable.
        ExtJob secret = AddJob(start, base, {"secret.txt"});
        // A cipher applies to a whole job, so the encrypted entry needs a second add into the same
        // archive. That job sets no comment, and the first one must survive it.
        secret.cipher = KIVZIP_CIPHER_TRADITIONAL;
        secret.password = "pw";
        ASSERT_EQ(RunExt(secret).status, KIVZIP_OK);
    }
    const std::string startBytes = ReadFile(start);
    const Contents before = ArchiveContents(start, "pw");
    // docs/, docs/a.txt, docs/sub/, docs/sub/b.txt, docs2/, docs2/c.txt, notes.txt, x.log, y.log
    // and secret.txt.
    ASSERT_EQ(before.size(), 10u);

    // The expected contents after a delete. Each name must have been there, so a mistyped one
    // fails instead of quietly weakening the case.
    auto without = [&](std::set<std::string> gone) {
        Contents c = before;
        for (const std::string &name : gone) EXPECT_EQ(c.erase(name), 1u) << name;
        return c;
    };
    // The expected contents after a rename. Extracting the node changes the key and leaves the
    // content alone; every `from` must be an entry of `before`.
    auto renamed = [&](std::vector<std::pair<std::string, std::string>> moves) {
        Contents c = before;
        for (const auto &[from, to] : moves) {
            auto node = c.extract(from);
            EXPECT_FALSE(node.empty()) << from;
            node.key() = to;
            c.insert(std::move(node));
        }
        return c;
    };
    // The longest comment that a 16-bit length allows. Some cases hold it by reference, so it has
    // to outlive the table.
    const std::string longComment = TextLikeData(65535, 5);
    struct Case {
        const char *what;
        std::function<void(ExtJob &)> job;
        int32_t status;
        Contents after;  // for a refused edit: `before`, and the bytes are checked too
        std::string comment;
    };
    const std::vector<Case> cases = {
        {"delete a folder",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_DELETE;
             // Takes everything below the folder as well, but not docs2/, whose name merely starts
             // with the same letters.
             j.names = {"docs/"};
         },
         KIVZIP_OK, without({"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt"}), "old comment"},
        {"delete a name and a pattern, one matching nothing",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_DELETE;
             j.flags = KIVZIP_ADD_PATTERNS;
             // With the pattern flag, *.log takes two entries and notes.txt one. The name that
             // matches nothing gives a warning and does not fail the job.
             j.names = {"notes.txt", "*.log", "nothing.txt"};
         },
         KIVZIP_OK, without({"notes.txt", "x.log", "y.log"}), "old comment"},
        {"delete a pattern's text as a name",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_DELETE;
             // Without the pattern flag the star is an ordinary character, and no entry has that
             // name.
             j.names = {"*.log"};
         },
         KIVZIP_ERR_NOTHING_TO_DO, before, "old comment"},
        {"delete with a new comment",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_DELETE;
             j.names = {"docs2"};
             j.setComment = true;
             j.comment = "after the delete";
         },
         KIVZIP_OK, without({"docs2/", "docs2/c.txt"}), "after the delete"},
        {"delete matching nothing",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_DELETE;
             j.flags = KIVZIP_ADD_PATTERNS;
             // "doc" is only the beginning of docs/ and docs2/, and part of a name is no match.
             j.names = {"doc", "*.exe"};
         },
         KIVZIP_ERR_NOTHING_TO_DO, before, "old comment"},
        {"rename a folder",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_RENAME;
             // Moves the folder's own entry and the three below it, four in all; docs2/ stays. No
             // entry for papers/ is expected.
             j.renameFrom = "docs";
             j.renameTo = "papers/2027";
         },
         KIVZIP_OK,
         renamed({{"docs/", "papers/2027/"},
                  {"docs/a.txt", "papers/2027/a.txt"},
                  {"docs/sub/", "papers/2027/sub/"},
                  {"docs/sub/b.txt", "papers/2027/sub/b.txt"}}),
         "old comment"},
        {"rename an encrypted entry to a UTF-8 name",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_RENAME;
             // The rename is given no password, yet the entry must still decrypt with its old one
             // afterwards. The new name is not ASCII, so its UTF-8 flag is checked below.
             j.renameFrom = "secret.txt";
             j.renameTo = "geheim/äöü.txt";
         },
         KIVZIP_OK, renamed({{"secret.txt", "geheim/äöü.txt"}}), "old comment"},
        {"rename onto an entry",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_RENAME;
             j.renameFrom = "x.log";
             // Allowing this would leave two entries with one name.
             j.renameTo = "y.log";
         },
         KIVZIP_ERR_BAD_OPTIONS, before, "old comment"},
        {"rename onto a folder",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_RENAME;
             j.renameFrom = "notes.txt";
             // The folder is stored as "docs/", so the clash has to be found although the two
             // names differ by the slash.
             j.renameTo = "docs";
         },
         KIVZIP_ERR_BAD_OPTIONS, before, "old comment"},
        {"rename of nothing",
         [](ExtJob &j) {
             j.kind = KIVZIP_JOB_RENAME;
             j.renameFrom = "doc";
             j.renameTo = "other";
         },
         KIVZIP_ERR_FILE_MISSING, before, "old comment"},
        {"set the comment",
         [](ExtJob &j) {
             // For this kind setComment is not needed, and an empty comment clears the old one, as
             // the next case shows.
             j.kind = KIVZIP_JOB_COMMENT;
             j.comment = "a new comment\nof two lines";
         },
         KIVZIP_OK, before, "a new comment\nof two lines"},
        {"clear the comment", [](ExtJob &j) { j.kind = KIVZIP_JOB_COMMENT; }, KIVZIP_OK, before,
         ""},
        {"the longest comment",
         [&](ExtJob &j) {
             j.kind = KIVZIP_JOB_COMMENT;
             j.comment = longComment;
         },
         KIVZIP_OK, before, longComment},
        {"a comment too long",
         [&](ExtJob &j) {
             j.kind = KIVZIP_JOB_COMMENT;
             // One byte over the limit, 65536 in all.
             j.comment = longComment + "!";
         },
         KIVZIP_ERR_COMMENT, before, "old comment"},
        {"add with a comment",
         [&](ExtJob &j) {
             j.kind = KIVZIP_JOB_ADD;
             j.baseDir = base.string();
             // notes.txt has not changed on disk, so replacing it leaves the contents equal to
             // `before` and only the comment differs.
             j.names = {"notes.txt"};
             j.mode = KIVZIP_MODE_ADD;
             j.setComment = true;
             j.comment = "replaced notes";
         },
         KIVZIP_OK, before, "replaced notes"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so that whatever Leftovers finds there was left by this edit.
        const fs::path folder = tmp / ("edit" + std::to_string(++n));
        fs::create_directories(folder);
        const fs::path archive = folder / "a.zip";
        fs::copy_file(start, archive);
        ExtJob job;
        job.archive = archive.string();
        c.job(job);
        const ExtRecord r = RunExt(job);
        EXPECT_EQ(r.status, c.status) << r.Text();
        EXPECT_TRUE(Leftovers(folder, archive).empty());
        // A refused edit must leave the very same bytes, which covers contents and comment
        // together, so `after` and `comment` are not looked at.
        if (c.status != KIVZIP_OK) {
            EXPECT_EQ(ReadFile(archive), startBytes);
            ASSERT_FALSE(r.messages.empty());
            EXPECT_EQ(r.messages.back().kind, KIVZIP_MSG_ERROR);
            continue;
        }
        EXPECT_EQ(ArchiveContents(archive, "pw"), c.after);
        EXPECT_EQ(CommentOf(archive), c.comment);
        EXPECT_EQ(IndependentReadersReject(archive, "pw"), "");
        if (job.kind == KIVZIP_JOB_RENAME) {
            const ExtMessage *m = r.Find(KIVZIP_MSG_ENTRY);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(m->action, KIVZIP_ACTION_RENAMED);
            // Find gives the first entry message. For the folder that is its own entry, stored as
            // "docs/" though the job says "docs"; the path in the message is the old name.
            EXPECT_EQ(m->path, job.renameFrom == "docs" ? "docs/" : job.renameFrom);
            if (job.renameTo == "geheim/äöü.txt") {
                const std::string layout = Layout(archive);
                // The words from Layout mean no data descriptor and the UTF-8 flag set.
                EXPECT_NE(layout.find("geheim/äöü.txt - utf8"), std::string::npos) << layout;
            }
        }
        // Picks the case by the words of its label, so rewording the label would silently drop
        // these checks.
        if (std::string(c.what).find("one matching nothing") != std::string::npos) {
            const ExtMessage *w = r.Find(KIVZIP_MSG_WARNING, "nothing.txt");
            ASSERT_NE(w, nullptr) << r.Text();
            EXPECT_EQ(w->status, 0);
            // notes.txt, x.log and y.log; the name without a match is not counted.
            EXPECT_EQ(r.progress.back().entries_total, 3u);
        }
    }

    // An edit written to a pipe: the archive read stays as it is.
    ExtJob del;
    del.kind = KIVZIP_JOB_DELETE;
    // The archive is the input here, while the result goes to the pipe that RunExtToPipe sets as
    // the sink.
    del.archive = start.string();
    del.names = {"docs"};
    ExtRecord r;
    const std::string bytes = RunExtToPipe(del, r);
    ASSERT_EQ(r.status, KIVZIP_OK) << r.Text();
    EXPECT_EQ(ReadFile(start), startBytes);
    WriteFile(tmp / "piped.zip", bytes);
    EXPECT_EQ(ArchiveContents(tmp / "piped.zip", "pw"),
              without({"docs/", "docs/a.txt", "docs/sub/", "docs/sub/b.txt"}));
    EXPECT_EQ(IndependentReadersReject(tmp / "piped.zip", "pw"), "");
}

// Missing and unreadable files as records: the names, the errno, and the
// status each gives the job.
TEST(ZipExt, SkippedFilesAreStructuredMessages) {
    // One missing and one unreadable file, first in a strict job that must write nothing, then in
    // a lenient one that keeps what it can. The lenient archive is then used for an update.
    TempDir tmp;
    const fs::path base = tmp / "in";
    WriteFile(base / "a.txt", "a\n");
    WriteFile(base / "locked.txt", "l\n");
    chmod((base / "locked.txt").c_str(), 0);
    // Root may read a file of mode 0, so the expectations for locked.txt depend on who runs the
    // test.
    const bool root = geteuid() == 0;

    ExtJob strict = AddJob(tmp / "strict.zip", base, {"a.txt", "gone.txt"});
    const ExtRecord s = RunExt(strict);
    EXPECT_EQ(s.status, KIVZIP_ERR_FILE_MISSING) << s.Text();
    const ExtMessage *missing = s.Find(KIVZIP_MSG_WARNING);
    ASSERT_NE(missing, nullptr) << s.Text();
    EXPECT_EQ(missing->path, "gone.txt");
    EXPECT_EQ(missing->error, ENOENT);
    EXPECT_FALSE(fs::exists(tmp / "strict.zip"));

    ExtJob lenient = AddJob(tmp / "lenient.zip", base, {"a.txt", "gone.txt", "locked.txt"});
    lenient.scan = KIVZIP_SCAN_SKIP_UNREADABLE;
    const ExtRecord l = RunExt(lenient);
    // The archive is written with the readable files, but the status still tells that something
    // was skipped.
    EXPECT_EQ(l.status, KIVZIP_ERR_READ) << l.Text();
    Contents kept = {{"a.txt", "a\n"}};
    if (root)
        kept["locked.txt"] = "l\n";  // root reads it anyway
    EXPECT_EQ(ArchiveContents(tmp / "lenient.zip"), kept);
    std::set<std::pair<std::string, int>> skipped;
    for (const ExtMessage &m : l.messages)
        if (m.kind == KIVZIP_MSG_WARNING) {
            EXPECT_EQ(m.status, KIVZIP_ERR_READ);
            // Keeps only the last part of the path. Without a slash rfind gives npos, and npos + 1
            // is 0, so "gone.txt" stays whole.
            skipped.insert({m.path.substr(m.path.rfind('/') + 1), m.error});
        }
    std::set<std::pair<std::string, int>> wanted = {{"gone.txt", ENOENT}};
    if (!root)
        wanted.insert({"locked.txt", EACCES});
    EXPECT_EQ(skipped, wanted) << l.Text();
    const ExtMessage *added = l.Find(KIVZIP_MSG_ENTRY, "a.txt");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->action, KIVZIP_ACTION_ADDED);
    EXPECT_EQ(added->size, 2u);

    // The same file again, newer: replaced.
    WriteFile(base / "a.txt", "a, second\n");
    ExtJob again = AddJob(tmp / "lenient.zip", base, {"a.txt"});
    again.mode = KIVZIP_MODE_UPDATE;
    // Leaves the access time alone and sets the modification time 10 seconds ahead. ZIP's basic
    // time field counts in steps of two seconds, so a file rewritten at once might not look newer
    // than its entry.
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 10, 0}};
    utimensat(AT_FDCWD, (base / "a.txt").c_str(), later, 0);
    const ExtRecord u = RunExt(again);
    ASSERT_EQ(u.status, KIVZIP_OK) << u.Text();
    ASSERT_NE(u.Find(KIVZIP_MSG_ENTRY, "a.txt"), nullptr);
    EXPECT_EQ(u.Find(KIVZIP_MSG_ENTRY, "a.txt")->action, KIVZIP_ACTION_REPLACED);
    EXPECT_EQ(ArchiveContents(tmp / "lenient.zip").at("a.txt"), "a, second\n");
}

// Two extension jobs and a job of the basic interface at once, in one
// process, on different archives.
TEST(ZipExt, JobsAtOnceOnDifferentArchives) {
    // The large files and level 9 keep the two extension jobs busy long enough to meet. Each job
    // reads and writes paths of its own, except that the basic job reads the same folder as job
    // one.
    TempDir tmp;
    const fs::path base = tmp / "in";
    WriteFile(base / "one/big.dat", TextLikeData(24u << 20, 6));
    WriteFile(base / "one/small.txt", "1\n");
    WriteFile(base / "two/big.dat", TextLikeData(20u << 20, 7));
    WriteFile(base / "two/small.txt", "2\n");
    for (int i = 0; i < 200; ++i) WriteFile(base / "two/many" / (std::to_string(i) + ".txt"), "m");

    // Counts the extension jobs under way; the basic job is not included.
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    auto job = [&](const char *name, int32_t cipher) {
        // The dot names the whole base folder, whose files must land at the top of the archive
        // without a prefix.
        ExtJob j = AddJob(tmp / (std::string(name) + ".zip"), base / name, {"."});
        j.cipher = cipher;
        j.password = cipher ? "pw" : "";
        j.level = 9;
        j.onProgress = [&](const ZipExtProgress &) {
            // Seen from inside a progress call, a count of 2 means that the other job has started
            // and not yet returned, which proves the overlap.
            if (running.load() == 2)
                overlapped = true;
            return false;
        };
        ++running;
        const ExtRecord r = RunExt(j);
        --running;
        return r;
    };
    ExtRecord one, two;
    std::thread a([&] { one = job("one", KIVZIP_CIPHER_NONE); });
    std::thread b([&] { two = job("two", KIVZIP_CIPHER_TRADITIONAL); });
    // Runs on this thread while the other two work.
    ZipJob basic = NewJob(tmp / "basic.zip", base / "one");
    const ZipRecord legacy = RunZip(basic);
    a.join();
    b.join();
    // Checked after both joins, as are `one` and `two`, which their threads fill without a lock.
    EXPECT_TRUE(overlapped.load());
    ASSERT_EQ(one.status, KIVZIP_OK) << one.Text();
    ASSERT_EQ(two.status, KIVZIP_OK) << two.Text();
    ASSERT_EQ(legacy.status, KIVZIP_OK) << legacy.Text();
    EXPECT_EQ(ArchiveContents(tmp / "one.zip"), TreeContents(base / "one"));
    EXPECT_EQ(ArchiveContents(tmp / "two.zip", "pw"), TreeContents(base / "two"));
    EXPECT_EQ(ArchiveContents(tmp / "basic.zip"), TreeContents(base / "one"));
    for (const char *name : {"one.zip", "two.zip", "basic.zip"})
        EXPECT_EQ(IndependentReadersReject(tmp / name, "pw"), "") << name;
}

// Cancel inside a large entry, by the progress answer or by cancel() from
// another thread: the old archive stays as it was and nothing is left.
TEST(ZipExt, CancelInsideALargeEntry) {
    // Cancels the same replacement twice, once by each way, and then tries a nested run on a busy
    // context.
    TempDir tmp;
    const fs::path base = tmp / "in";
    WriteFile(base / "huge.dat", TextLikeData(96u << 20, 8));
    WriteFile(base / "old.txt", "old\n");
    // The archive has a folder of its own, so that Leftovers does not see the input or later
    // archives of this test.
    const fs::path archive = tmp / "out/a.zip";
    fs::create_directories(archive.parent_path());
    ASSERT_EQ(RunExt(AddJob(archive, base, {"old.txt"})).status, KIVZIP_OK);
    const std::string old = ReadFile(archive);

    for (bool fromThread : {false, true}) {
        SCOPED_TRACE(fromThread ? "cancel()" : "progress answer");
        const ZipExtInterface &zip = ZipExt();
        ZipExtContext *context = zip.create();
        // Atomic because the progress callback sets it while the cancelling thread reads it.
        std::atomic<bool> inside{false};
        ExtJob job = AddJob(archive, base, {"huge.dat"});
        job.level = 9;
        job.onProgress = [&](const ZipExtProgress &p) {
            // True only strictly inside an entry, so the cancel cannot fall before its first byte
            // or after its last.
            if (p.entry_done > 0 && p.entry_done < p.entry_total)
                inside = true;
            // In the first round the callback itself answers with a cancel; in the second it lets
            // the job go on and leaves the cancel to the thread.
            return inside.load() && !fromThread;
        };
        std::thread canceller([&] {
            // In the first round the thread skips both steps and ends at once.
            while (fromThread && !inside.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (fromThread)
                zip.cancel(context);
        });
        // RunExt does not destroy a context it is given, so the same one can serve the next job.
        // The join comes before destroy, so cancel() cannot reach a context that is gone.
        const ExtRecord r = RunExt(job, context);
        canceller.join();
        EXPECT_TRUE(inside.load());
        EXPECT_EQ(r.status, KIVZIP_ERR_CANCELLED) << r.Text();
        ASSERT_FALSE(r.messages.empty());
        EXPECT_EQ(r.messages.back().status, KIVZIP_ERR_CANCELLED);
        EXPECT_EQ(ReadFile(archive), old);
        EXPECT_TRUE(Leftovers(archive.parent_path(), archive).empty());
        // The context serves the next job as before.
        ExtJob small = AddJob(tmp / "out/next.zip", base, {"old.txt"});
        // Shows that the cancel does not carry over to a later job.
        EXPECT_EQ(RunExt(small, context).status, KIVZIP_OK);
        // Otherwise the second round's Leftovers check would find this file.
        fs::remove(tmp / "out/next.zip");
        zip.destroy(context);
    }

    // A context runs one job at a time: a second run from inside a callback is refused.
    const ZipExtInterface &zip = ZipExt();
    ZipExtContext *context = zip.create();
    // -1 means not tried yet, so the nested run is normally attempted on the first progress call
    // only.
    int32_t nested = -1;
    ExtJob outer = AddJob(tmp / "outer.zip", base, {"old.txt"});
    outer.onProgress = [&](const ZipExtProgress &) {
        if (nested == -1)
            nested = RunExt(AddJob(tmp / "inner.zip", base, {"old.txt"}), context).status;
        return false;
    };
    // The refused inner run must not disturb the outer job, which still finishes.
    EXPECT_EQ(RunExt(outer, context).status, KIVZIP_OK);
    EXPECT_EQ(nested, KIVZIP_ERR_INTERNAL);
    EXPECT_FALSE(fs::exists(tmp / "inner.zip"));
    zip.destroy(context);
}

// An entry above 4 GiB written to a pipe: ZIP64 sizes in its data
// descriptor. Heavy (4 GiB through the deflater), so it runs only with
// KIVZIP_HEAVY_TESTS set.
TEST(ZipExt, Zip64EntryToAPipe) {
    if (!std::getenv("KIVZIP_HEAVY_TESTS"))
        GTEST_SKIP() << "set KIVZIP_HEAVY_TESTS=1 to run";
    TempDir tmp;
    WriteFile(tmp / "in/small.txt", "small\n");
    WriteFile(tmp / "in/sparse.bin", "head");
    // Grows the file with zeros to 4,294,971,392 bytes, just past the 4,294,967,295 that a 32-bit
    // size can hold. Where the file system supports holes, this takes hardly any disk space.
    fs::resize_file(tmp / "in/sparse.bin", (4ull << 30) + 4096);
    // No archive path: there is nothing to read, and the result goes to the pipe. small.txt is
    // read back below to check that an ordinary entry works beside the huge one.
    ExtJob job = AddJob({}, tmp / "in", {"sparse.bin", "small.txt"});
    // The fastest deflate level, as more than 4 GiB has to pass through.
    job.level = 1;
    ExtRecord r;
    const std::string bytes = RunExtToPipe(job, r);
    ASSERT_EQ(r.status, KIVZIP_OK) << r.Text();
    WriteFile(tmp / "out.zip", bytes);
    EXPECT_EQ(IndependentReadersReject(tmp / "out.zip"), "");
    const CommandResult sizes = RunPython(
        "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1])\ni=z.getinfo('sparse.bin')\n"
        "print(i.file_size, i.flag_bits & 8, z.read('small.txt'))",
        {(tmp / "out.zip").string()});
    // The 8 is flag bit 3, the sign of a data descriptor. Python prints the content as a bytes
    // literal, so its newline shows as a backslash and an n.
    EXPECT_EQ(sizes.output, std::to_string((4ull << 30) + 4096) + " 8 b'small\\n'\n");
}

}  // namespace
