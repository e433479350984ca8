// Benchmark driver: runs one job through the engine's real entry point
// (dlopen of kivunzip.dll), or times the two streaming inflate back ends on
// the largest deflated entry of an archive.
//   unzip_driver list ENGINE ARCHIVE
//   unzip_driver extract ENGINE ARCHIVE FOLDER
//   unzip_driver test ENGINE ARCHIVE
//   unzip_driver inflate ARCHIVE
// Encrypted entries get the password in $KIVUNZIP_BENCH_PASSWORD.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engines/common/crc32.h"
#include "engines/unzip/archive_reader.h"
#include "engines/unzip/entry_decoder.h"
#include "engines/unzip/inflate_stream.h"
#include "engines/unzip/kivunzip.h"

namespace {

// Counted file-wide because the callbacks below are plain functions with no object to keep state
// in; RunEngine prints both totals.
long g_entries = 0;
long g_messages = 0;

int32_t Print(char *, uint32_t) {
    ++g_messages;
    return 0;
}
// Without the environment variable the answer is that there is no password. Otherwise snprintf
// cuts the text to size - 1 characters and always ends it with a zero, so a long password cannot
// overrun the buffer.
int32_t Password(char *buffer, int32_t size, const char *, const char *) {
    const char *password = getenv("KIVUNZIP_BENCH_PASSWORD");
    if (!password || size < 1)
        return KIVUNZIP_PASSWORD_NONE;
    snprintf(buffer, size_t(size), "%s", password);
    return KIVUNZIP_PASSWORD_GIVEN;
}
void Message(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
             int32_t, char *, char *, uint32_t, int32_t) {
    ++g_entries;
}

// Returns 0 when the engine reports status 0, 1 for any other status, and 2 when the library
// cannot be loaded. The counts go to standard error together with the status.
int RunEngine(const char *mode, const char *engine, const char *archive, const char *folder) {
    void *lib = dlopen(engine, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto run = reinterpret_cast<Wiz_SingleEntryUnzipFn>(dlsym(lib, "Wiz_SingleEntryUnzip"));
    UnzipOptions o{};
    // The options take writable character pointers, so the arguments are copied into strings that
    // must live until the engine call returns. A missing folder becomes an empty string.
    std::string a = archive, f = folder ? folder : "";
    o.archive_path = a.data();
    o.extract_folder = f.data();
    o.use_folder_names = 1;
    o.overwrite_existing = 1;
    // With neither flag set the job is an extraction, which is how the "extract" mode reaches the
    // engine.
    o.list_only = strcmp(mode, "list") == 0;
    o.test_only = strcmp(mode, "test") == 0;
    o.message_level = o.list_only ? 1 : 0;
    UnzipCallbackTable cb{};
    cb.print = Print;
    cb.message = Message;
    cb.password = Password;
    char empty[1] = "";
    // Both name lists share this array and are passed with a count of 0; its first slot is an
    // empty string, the rest null.
    char *names[KIVUNZIP_MAX_NAMES] = {empty};
    const int32_t status = run(0, names, 0, names, &o, &cb);
    fprintf(stderr, "status %d, %ld entries listed, %ld messages\n", status, g_entries, g_messages);
    return status == 0 ? 0 : 1;
}

// Times each streaming back end over the largest deflated entry (output is
// only checksummed, not written).
int CompareInflate(const char *archive) {
    using namespace kiv::unzip;
    ArchiveFile file;
    if (file.Open(archive) != 0)
        return 2;
    DirectoryResult dir = ReadCentralDirectory(file);
    const ArchiveEntry *big = nullptr;
    // Method 8 is deflate. Encrypted entries are passed over because their stored bytes are not a
    // plain deflate stream. On equal sizes the first entry wins, and the pointer stays valid only
    // while dir does.
    for (const auto &e : dir.entries)
        if (e.method == 8 && !e.encrypted() && (!big || e.compressedSize > big->compressedSize))
            big = &e;
    if (!big)
        return 2;
    uint64_t dataOffset = 0;
    std::string error;
    if (!LocateEntryData(file, *big, dataOffset, error))
        return 2;
    for (auto backend : {InflateBackend::Zlib, InflateBackend::Isal}) {
        auto inflater = MakeStreamInflater(backend);
        std::vector<uint8_t> in(kStreamBufferSize), out(kStreamBufferSize);
        const auto start = std::chrono::steady_clock::now();
        uint64_t pos = 0, produced = 0;
        size_t inStart = 0, inEnd = 0;
        kiv::engine::Crc32Accumulator crc;
        for (;;) {
            // Refills only when the decoder has used up the buffer; until then inStart marks where
            // the unread input goes on.
            if (inStart == inEnd && pos < big->compressedSize) {
                // Capped at what is left of the entry, so bytes that follow it in the archive
                // never reach the decoder: with 10 bytes left, n is at most 10.
                const size_t n = size_t(std::min<uint64_t>(in.size(), big->compressedSize - pos));
                file.ReadAt(dataOffset + pos, in.data(), n);
                pos += n;
                inStart = 0;
                inEnd = n;
            }
            size_t used = 0, made = 0;
            // The last argument turns true once the whole entry has been read from the file, even
            // if part of it still waits in the buffer.
            auto r = inflater->Decode(in.data() + inStart, inEnd - inStart, used, out.data(),
                                      out.size(), made, pos >= big->compressedSize);
            inStart += used;
            crc.Update(out.data(), made);
            produced += made;
            // The end of the stream and a failure both leave the loop here; the checksum
            // comparison in the printed line shows whether the output was right.
            if (r != StreamInflater::Result::Ok)
                break;
        }
        // The time covers file reads and checksumming as well as inflating.
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        printf("%s inflate: %.3f s, %.0f MiB/s, crc %s\n",
               backend == InflateBackend::Zlib ? "zlib" : "isa-l", s, produced / s / 1048576.0,
               crc.value() == big->crc32 ? "ok" : "BAD");
    }
    return 0;
}

}  // namespace

// The mode decides how many arguments are needed; a known mode with too few falls through to the
// usage text and exit code 2.
int main(int argc, char **argv) {
    if (argc >= 3 && strcmp(argv[1], "inflate") == 0)
        return CompareInflate(argv[2]);
    if (argc >= 4 && (!strcmp(argv[1], "list") || !strcmp(argv[1], "test")))
        return RunEngine(argv[1], argv[2], argv[3], nullptr);
    if (argc >= 5 && !strcmp(argv[1], "extract"))
        return RunEngine(argv[1], argv[2], argv[3], argv[4]);
    fprintf(stderr,
            "usage: unzip_driver list|test ENGINE ARCHIVE | extract ENGINE ARCHIVE FOLDER | "
            "inflate ARCHIVE\n");
    return 2;
}
