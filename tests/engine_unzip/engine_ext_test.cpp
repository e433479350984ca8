// The unzip engine's extension interface (kivunzip_ext.h) through the real
// kivunzip.dll: records against what Python's zipfile wrote, sources and
// sinks of both kinds, jobs on chosen entries, cancel inside a large entry.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "engine_harness.h"
#include "engines/unzip/kivunzip_ext.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace kivtest;

namespace {

const KivUnzipExtension *Ext() {
    static const KivUnzipExtension *ext = [] {
        void *handle = dlopen(EngineFile().c_str(), RTLD_NOW | RTLD_LOCAL);
        auto get = reinterpret_cast<KivUnzipGetExtensionFn>(
            handle ? dlsym(handle, "KivUnzipGetExtension") : nullptr);
        return get ? get(KIVUNZIP_EXT_VERSION) : nullptr;
    }();
    return ext;
}

// What the callbacks saw.
struct Host {
    std::vector<KivUnzipMessage> kinds;  // texts cleared
    std::vector<std::string> entries, reasons;
    std::vector<std::string> passwords;  // answers, in order
    uint64_t lastDone = 0, lastTotal = 0;
    int progressCalls = 0;
    bool cancelAtFirstProgress = false;
    std::string written;
    KivUnzipCallbacks callbacks() {
        KivUnzipCallbacks cb{};
        cb.size = sizeof cb;
        cb.context = this;
        cb.message = [](void *c, const KivUnzipMessage *m) {
            auto *h = static_cast<Host *>(c);
            KivUnzipMessage copy = *m;
            copy.entry = copy.reason = copy.text = nullptr;
            h->kinds.push_back(copy);
            h->entries.emplace_back(m->entry);
            h->reasons.emplace_back(m->reason);
        };
        cb.progress = [](void *c, uint64_t done, uint64_t total, const char *) -> int32_t {
            auto *h = static_cast<Host *>(c);
            h->lastDone = done;
            h->lastTotal = total;
            ++h->progressCalls;
            return h->cancelAtFirstProgress ? KIVUNZIP_SERVICE_CANCEL : KIVUNZIP_SERVICE_CONTINUE;
        };
        cb.password = [](void *c, const char *, char *buffer, int32_t size) -> int32_t {
            auto *h = static_cast<Host *>(c);
            if (h->passwords.empty())
                return KIVUNZIP_PASSWORD_NONE;
            snprintf(buffer, size_t(size), "%s", h->passwords.front().c_str());
            h->passwords.erase(h->passwords.begin());
            return KIVUNZIP_PASSWORD_GIVEN;
        };
        return cb;
    }
};

struct Opened {
    KivUnzipArchive *archive = nullptr;
    int32_t status = -1;
    ~Opened() { Ext()->close(archive); }
};

void OpenFile(const fs::path &path, Opened &o, Host *host = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    KivUnzipSource source{};
    source.size = sizeof source;
    source.fd = fd;
    const std::string name = path.string();
    source.name = name.c_str();
    KivUnzipCallbacks cb{};
    if (host)
        cb = host->callbacks();
    o.status = Ext()->open(&source, nullptr, host ? &cb : nullptr, &o.archive);
    ::close(fd);  // the engine keeps its own copy
}

uint64_t IndexOf(KivUnzipArchive *a, const std::string &path) {
    for (uint64_t i = 0; i < Ext()->entry_count(a); ++i) {
        KivUnzipEntry e{};
        e.size = sizeof e;
        Ext()->entry(a, i, &e);
        if (path == e.path)
            return i;
    }
    ADD_FAILURE() << "no entry " << path;
    return 0;
}

// Folder, deflated file with a comment and NTFS times, a stored file whose
// name holds wildcard characters, a symbolic link; an archive comment.
const char *kMakeMixed = R"PY(
import struct, sys, zipfile
def info(name, mode, date=(2020, 5, 6, 7, 8, 10)):
    i = zipfile.ZipInfo(name, date)
    i.create_system = 3
    i.external_attr = mode << 16
    return i
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(info('dir/', 0o40755), b'')
    a = info('dir/a.txt', 0o100640)
    a.compress_type = zipfile.ZIP_DEFLATED
    a.comment = 'first one'.encode()
    ft = (1700000000 * 10000000 + 116444736000000000) + 1234567
    a.extra = struct.pack('<HHIHH3Q', 0x000a, 32, 0, 1, 24, ft, ft, ft)
    z.writestr(a, b'hello ' * 1000)
    z.writestr(info('b[1]*.bin', 0o100600), b'\x00\x01\x02' * 7)
    z.writestr(info('link', 0o120777), b'dir/a.txt')
    z.comment = 'the archive comment'.encode()
)PY";

}  // namespace

TEST(EngineExtension, RecordsMatchWhatZipfileWrote) {
    ASSERT_NE(Ext(), nullptr);
    EXPECT_EQ(Ext()->version, 2u);
    EXPECT_EQ(Ext()->size, sizeof(KivUnzipExtension));
    TempDir tmp;
    ASSERT_EQ(RunPython(kMakeMixed, {(tmp / "m.zip").string()}).exitCode, 0);
    Opened o;
    OpenFile(tmp / "m.zip", o);
    ASSERT_EQ(o.status, KIVUNZIP_OK);
    ASSERT_EQ(Ext()->entry_count(o.archive), 4u);
    EXPECT_STREQ(Ext()->comment(o.archive), "the archive comment");

    KivUnzipEntry e{};
    e.size = sizeof e;
    ASSERT_EQ(Ext()->entry(o.archive, IndexOf(o.archive, "dir/a.txt"), &e), KIVUNZIP_OK);
    EXPECT_EQ(e.uncompressed_size, 6000u);
    EXPECT_LT(e.compressed_size, 6000u);
    EXPECT_EQ(e.method, 8);
    EXPECT_STREQ(e.method_name, "Deflated");
    EXPECT_STREQ(e.comment, "first one");
    EXPECT_EQ(e.unix_mode, 0100640u);
    EXPECT_EQ(e.encryption, KIVUNZIP_ENC_NONE);
    EXPECT_EQ(e.modified, 1700000000);  // the NTFS time, not the DOS fields
    EXPECT_EQ(e.modified_ns, 123456700u);
    EXPECT_TRUE(e.flags & KIVUNZIP_ENTRY_UTC_TIME);

    ASSERT_EQ(Ext()->entry(o.archive, IndexOf(o.archive, "link"), &e), KIVUNZIP_OK);
    EXPECT_TRUE(e.flags & KIVUNZIP_ENTRY_SYMLINK);
    EXPECT_STREQ(e.link_target, "dir/a.txt");
    ASSERT_EQ(Ext()->entry(o.archive, IndexOf(o.archive, "dir/"), &e), KIVUNZIP_OK);
    EXPECT_TRUE(e.flags & KIVUNZIP_ENTRY_DIR);
    EXPECT_FALSE(e.flags & KIVUNZIP_ENTRY_UTC_TIME);
    EXPECT_EQ(Ext()->entry(o.archive, 4, &e), KIVUNZIP_ERR_BAD_OPTIONS);

    // A listing open hands over the same records, in order, and keeps none.
    struct Seen {
        std::vector<std::string> paths, links;
        std::vector<uint64_t> counts;
    } seen;
    KivUnzipOpenOptions listing{};
    listing.size = sizeof listing;
    listing.records_context = &seen;
    listing.expect = [](void *c, uint64_t count) {
        static_cast<Seen *>(c)->counts.push_back(count);
    };
    listing.record = [](void *c, const KivUnzipEntry *r) {
        auto *seen = static_cast<Seen *>(c);
        EXPECT_EQ(r->index, seen->paths.size());
        seen->paths.emplace_back(r->path);
        seen->links.emplace_back(r->link_target);
    };
    const int fd = ::open((tmp / "m.zip").c_str(), O_RDONLY | O_CLOEXEC);
    KivUnzipSource source{};
    source.size = sizeof source;
    source.fd = fd;
    KivUnzipArchive *listed = nullptr;
    ASSERT_EQ(Ext()->open(&source, &listing, nullptr, &listed), KIVUNZIP_OK);
    ::close(fd);
    EXPECT_EQ(seen.counts, std::vector<uint64_t>{4});
    ASSERT_EQ(seen.paths.size(), 4u);
    for (uint64_t i = 0; i < 4; ++i) {
        ASSERT_EQ(Ext()->entry(o.archive, i, &e), KIVUNZIP_OK);
        EXPECT_EQ(seen.paths[i], e.path);
        EXPECT_EQ(seen.links[i], e.link_target);
    }
    EXPECT_EQ(Ext()->entry_count(listed), 0u);
    EXPECT_STREQ(Ext()->comment(listed), "the archive comment");
    KivUnzipJob test{};
    test.size = sizeof test;
    test.kind = KIVUNZIP_JOB_TEST;
    EXPECT_EQ(Ext()->run(listed, &test, nullptr), KIVUNZIP_ERR_BAD_OPTIONS);
    Ext()->close(listed);

    // A record of an older, smaller size is filled only as far as it goes.
    KivUnzipEntry small{};
    small.size = offsetof(KivUnzipEntry, modified);
    small.modified = -7;
    ASSERT_EQ(Ext()->entry(o.archive, 0, &small), KIVUNZIP_OK);
    EXPECT_EQ(small.size, offsetof(KivUnzipEntry, modified));
    EXPECT_EQ(small.modified, -7);
}

// basic_job runs the specified job: its listing's entries come as records
// (the time the specified listing shows: DOS fields here, the NTFS field is
// not read), its messages as records filtered by the job's message level.
TEST(EngineExtension, BasicJobHandsBackTheSpecifiedJobsEntriesAndMessages) {
    ASSERT_NE(Ext(), nullptr);
    ASSERT_NE(Ext()->basic_job, nullptr);
    TempDir tmp;
    const std::string archive = (tmp / "m.zip").string();
    ASSERT_EQ(RunPython(kMakeMixed, {archive}).exitCode, 0);
    struct Seen {
        std::vector<KivUnzipEntry> entries;  // texts cleared
        std::vector<std::string> paths, texts;
        std::vector<int32_t> kinds;
    } seen;
    KivUnzipBasicHooks hooks{};
    hooks.size = sizeof hooks;
    hooks.context = &seen;
    hooks.entry = [](void *c, const KivUnzipEntry *e) {
        auto *seen = static_cast<Seen *>(c);
        seen->paths.emplace_back(e->path);
        KivUnzipEntry copy = *e;
        copy.path = copy.method_name = copy.comment = copy.link_target = nullptr;
        seen->entries.push_back(copy);
    };
    hooks.message = [](void *c, const KivUnzipMessage *m) {
        static_cast<Seen *>(c)->texts.emplace_back(m->text);
        static_cast<Seen *>(c)->kinds.push_back(m->kind);
    };
    UnzipCallbackTable callbacks{};
    callbacks.print = [](char *, uint32_t) -> int32_t {
        ADD_FAILURE() << "printed although messages go to records";
        return 0;
    };
    callbacks.message = [](uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t, int32_t, char *, char *, uint32_t,
                           int32_t) { ADD_FAILURE() << "listed through the message callback"; };
    std::string archiveText = archive;
    UnzipOptions list{};
    list.list_only = 1;
    list.archive_path = archiveText.data();
    ASSERT_EQ(Ext()->basic_job(0, nullptr, 0, nullptr, &list, &callbacks, &hooks), KIVUNZIP_OK);
    ASSERT_EQ(seen.paths, (std::vector<std::string>{"dir/", "dir/a.txt", "b[1]*.bin", "link"}));
    // 2020-05-06 07:08:10 in DOS fields: what every entry was written with.
    const uint32_t dos = uint32_t((2020 - 1980) << 9 | 5 << 5 | 6) << 16 | (7 << 11 | 8 << 5 | 5);
    for (size_t i = 0; i < seen.entries.size(); ++i) {
        SCOPED_TRACE(seen.paths[i]);
        EXPECT_EQ(seen.entries[i].index, i);
        EXPECT_EQ(seen.entries[i].dos_time, dos);
        EXPECT_FALSE(seen.entries[i].flags & KIVUNZIP_ENTRY_UTC_TIME);
    }
    EXPECT_EQ(seen.entries[1].uncompressed_size, 6000u);
    EXPECT_EQ(seen.entries[2].uncompressed_size, 21u);
    EXPECT_TRUE(seen.texts.empty());

    // A test of one entry that exists and one that does not: an info line
    // and a warning at level 0, nothing at level 2 (errors only).
    char first[] = "dir/a.txt", second[] = "nothing";
    char *names[] = {first, second, nullptr};
    UnzipOptions test{};
    test.test_only = 1;
    test.archive_path = archiveText.data();
    for (int32_t level : {0, 2}) {
        SCOPED_TRACE(level);
        seen = {};
        test.message_level = level;
        EXPECT_EQ(Ext()->basic_job(2, names, 0, nullptr, &test, &callbacks, &hooks),
                  KIVUNZIP_WARNING);
        if (level == 0) {
            EXPECT_EQ(seen.kinds, (std::vector<int32_t>{KIVUNZIP_MSG_INFO, KIVUNZIP_MSG_WARNING}));
            EXPECT_EQ(seen.texts.back(), "warning: no entry matches nothing");
        } else {
            EXPECT_TRUE(seen.kinds.empty());
        }
    }
}

TEST(EngineExtension, ReadsThroughCallbacksAndChecksTheCrcAtTheEnd) {
    TempDir tmp;
    const std::string content = TextLikeData(100000);
    WriteFile(tmp / "c.txt", content);
    ASSERT_EQ(RunPython("import zipfile,sys\n"
                        "with zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED) as z:\n"
                        "    z.write(sys.argv[2],'c.txt')\n",
                        {(tmp / "c.zip").string(), (tmp / "c.txt").string()})
                  .exitCode,
              0);
    std::string bytes = ReadFile(tmp / "c.zip");
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "bad CRC" : "good");
        std::string archive = bytes;
        if (damaged) {
            // The CRC field of both headers: the content is intact, its check is not.
            archive[14] ^= 0x5a;
            const size_t central = archive.find("PK\x01\x02");
            archive[central + 16] ^= 0x5a;
        }
        KivUnzipSource source{};
        source.size = sizeof source;
        source.fd = -1;
        source.length = archive.size();
        source.read_context = &archive;
        source.read_at = [](void *c, uint64_t offset, void *buffer, uint32_t size) -> int32_t {
            const auto *a = static_cast<const std::string *>(c);
            if (offset > a->size() || size > a->size() - offset)
                return EIO;
            std::memcpy(buffer, a->data() + offset, size);
            return 0;
        };
        Opened o;
        o.status = Ext()->open(&source, nullptr, nullptr, &o.archive);
        ASSERT_EQ(o.status, KIVUNZIP_OK);
        Host host;
        KivUnzipCallbacks cb = host.callbacks();
        KivUnzipSink sink{};
        sink.size = sizeof sink;
        sink.fd = -1;
        sink.write_context = &host;
        sink.write = [](void *c, const void *data, uint32_t size) -> int32_t {
            static_cast<Host *>(c)->written.append(static_cast<const char *>(data), size);
            return 0;
        };
        const int32_t status = Ext()->read_entry(o.archive, 0, &sink, &cb);
        if (!damaged) {
            EXPECT_EQ(status, KIVUNZIP_OK);
            EXPECT_EQ(host.written, content);
            EXPECT_EQ(host.lastDone, content.size());
            EXPECT_EQ(host.lastTotal, content.size());
        } else {
            EXPECT_EQ(status, KIVUNZIP_ERR_MINOR);
            ASSERT_EQ(host.kinds.size(), 1u);
            EXPECT_EQ(host.kinds[0].kind, KIVUNZIP_MSG_ERROR);
            EXPECT_EQ(host.entries[0], "c.txt");
            EXPECT_NE(host.reasons[0].find("CRC"), std::string::npos) << host.reasons[0];
        }
    }
}

TEST(EngineExtension, JobsTakeExactlyTheChosenEntries) {
    TempDir tmp;
    ASSERT_EQ(RunPython(kMakeMixed, {(tmp / "m.zip").string()}).exitCode, 0);
    Opened o;
    OpenFile(tmp / "m.zip", o);
    ASSERT_EQ(o.status, KIVUNZIP_OK);
    // "b[1]*.bin" as a pattern would match other names, or none: chosen by
    // position it is that entry alone.
    const uint64_t chosen[] = {IndexOf(o.archive, "b[1]*.bin")};
    Host host;
    KivUnzipCallbacks cb = host.callbacks();
    KivUnzipJob job{};
    job.size = sizeof job;
    job.kind = KIVUNZIP_JOB_EXTRACT;
    job.count = 1;
    job.entries = chosen;
    const std::string out = (tmp / "out").string();
    job.folder = out.c_str();
    ASSERT_EQ(Ext()->run(o.archive, &job, &cb), KIVUNZIP_OK);
    std::string stored;
    for (int i = 0; i < 7; ++i) stored += std::string("\x00\x01\x02", 3);
    EXPECT_EQ(ReadTree(tmp / "out"), (std::map<std::string, std::string>{{"b[1]*.bin", stored}}));
    ASSERT_FALSE(host.entries.empty());
    EXPECT_EQ(host.entries.back(), "b[1]*.bin");
    EXPECT_EQ(host.lastDone, 21u);
    EXPECT_EQ(host.lastTotal, 21u);

    // No list: the whole archive, link and folder included; then a test of it.
    job.count = 0;
    job.entries = nullptr;
    job.flags = KIVUNZIP_JOB_OVERWRITE;
    ASSERT_EQ(Ext()->run(o.archive, &job, &cb), KIVUNZIP_OK);
    EXPECT_EQ(ReadFile(tmp / "out" / "dir" / "a.txt").size(), 6000u);
    EXPECT_EQ(fs::read_symlink(tmp / "out" / "link"), "dir/a.txt");
    job.kind = KIVUNZIP_JOB_TEST;
    EXPECT_EQ(Ext()->run(o.archive, &job, &cb), KIVUNZIP_OK);
    // An extraction never falls back on the process's current folder.
    job.kind = KIVUNZIP_JOB_EXTRACT;
    job.folder = nullptr;
    EXPECT_EQ(Ext()->run(o.archive, &job, &cb), KIVUNZIP_ERR_BAD_OPTIONS);
    const uint64_t outside[] = {4};
    job.folder = out.c_str();
    job.count = 1;
    job.entries = outside;
    EXPECT_EQ(Ext()->run(o.archive, &job, &cb), KIVUNZIP_ERR_BAD_OPTIONS);
}

TEST(EngineExtension, CancelEndsALargeEntryAndLeavesNoFile) {
    TempDir tmp;
    ASSERT_EQ(RunPython("import sys\nfrom zeros_zip import write_zeros_zip\n"
                        "write_zeros_zip(sys.argv[1], 'big.bin', 3072)\n",
                        {(tmp / "z.zip").string()})
                  .exitCode,
              0);
    Opened o;
    OpenFile(tmp / "z.zip", o);
    ASSERT_EQ(o.status, KIVUNZIP_OK);
    Host host;
    host.cancelAtFirstProgress = true;
    KivUnzipCallbacks cb = host.callbacks();
    KivUnzipJob job{};
    job.size = sizeof job;
    job.kind = KIVUNZIP_JOB_EXTRACT;
    const std::string out = (tmp / "out").string();
    job.folder = out.c_str();
    EXPECT_EQ(Ext()->run(o.archive, &job, &cb), KIVUNZIP_ERR_CANCELLED);
    EXPECT_EQ(host.progressCalls, 1);
    EXPECT_EQ(host.lastTotal, 3072ull << 20);
    EXPECT_LT(host.lastDone, host.lastTotal);
    EXPECT_TRUE(NamesIn({tmp / "out"}).empty());
}

TEST(EngineExtension, AnUnseekableSourceIsRefusedWithItsReason) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    KivUnzipSource source{};
    source.size = sizeof source;
    source.fd = fds[0];
    Host host;
    KivUnzipCallbacks cb = host.callbacks();
    KivUnzipArchive *archive = reinterpret_cast<KivUnzipArchive *>(1);
    EXPECT_EQ(Ext()->open(&source, nullptr, &cb, &archive), KIVUNZIP_ERR_NOT_FOUND);
    EXPECT_EQ(archive, nullptr);
    ASSERT_EQ(host.kinds.size(), 1u);
    EXPECT_EQ(host.kinds[0].error_number, ESPIPE);
    EXPECT_NE(host.reasons[0].find("cannot seek"), std::string::npos);
    close(fds[0]);
    close(fds[1]);
}
