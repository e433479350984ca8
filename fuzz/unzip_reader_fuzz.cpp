// Fuzz target for the archive reader: the input is taken as an archive,
// listed and tested through the engine's job code (as a host would drive
// it), and every entry name is run through the path neutraliser, whose
// output must never leave the extraction folder. The local header walk
// also reads the input as a pipe would give it (pieces of varying size),
// handing every other entry's data to a sink: what it hands over must be
// exactly the entry's packed size, ending where the entry's limit says.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engines/unzip/archive_reader.h"
#include "engines/unzip/kivunzip.h"
#include "engines/unzip/local_header_walk.h"
#include "engines/unzip/target_path.h"
#include "engines/unzip/unzip_job.h"
#include "memory_archive.h"

namespace {

int32_t Print(char *, uint32_t) {
    return 0;
}
int32_t Password(char *buffer, int32_t size, const char *, const char *) {
    if (size < 3)
        return 1;
    buffer[0] = 'p';
    buffer[1] = 'w';
    buffer[2] = '\0';
    return 0;
}
void Message(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
             int32_t, char *path, char *method, uint32_t, int32_t) {
    // Touch the texts: they must be NUL-terminated.
    volatile size_t n = std::string(path).size() + std::string(method).size();
    (void)n;
}

void CheckTarget(std::string_view name) {
    for (bool folders : {true, false}) {
        const kiv::unzip::TargetPath t = kiv::unzip::MakeTargetPath(name, false, folders, false);
        for (const auto &part : t.folders)
            if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
                abort();
        if (t.name == ".." || t.name == "." || t.name.find('/') != std::string::npos)
            abort();
    }
}

// The input in pieces of 1 to 4,096 bytes, as reads from a pipe come.
class PieceSource final : public kiv::unzip::ByteSource {
  public:
    PieceSource(const uint8_t *data, size_t size)
        : data_(data), size_(size), seed_(uint32_t(size)) {}
    int64_t Read(uint8_t *buffer, size_t size) override {
        seed_ = seed_ * 1103515245u + 12345u;
        const size_t n = std::min({size, size_ - at_, size_t(1 + (seed_ >> 16) % 4096)});
        memcpy(buffer, data_ + at_, n);
        at_ += n;
        return int64_t(n);
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
    uint32_t seed_;
};

class CountingSink final : public kiv::unzip::WalkDataSink {
  public:
    uint64_t bytes = 0;
    int Data(const uint8_t *, size_t size) override {
        bytes += size;
        return 0;
    }
};

void Walk(const uint8_t *data, size_t size) {
    PieceSource source(data, size);
    kiv::unzip::LocalHeaderWalk walk(source);
    for (bool keep = true; walk.Next(); keep = !keep) {
        const kiv::unzip::ArchiveEntry &e = walk.entry();
        CheckTarget(e.name);
        if (walk.dataOffset() > size || e.localHeaderOffset >= walk.dataOffset())
            abort();
        CountingSink sink;
        const kiv::unzip::EntryData d = walk.ReadData(keep ? &sink : nullptr);
        if (d.whole &&
            (e.compressedSize > size || walk.dataOffset() + e.compressedSize > e.dataLimit ||
             e.dataLimit != walk.position() || e.dataLimit > size))
            abort();
        if (d.whole && keep && sink.bytes != e.compressedSize)
            abort();
    }
    if (walk.position() > size || walk.endText().empty())
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MemoryArchive archive(data, size);
    if (!archive.Ok())
        return 0;
    char *path = archive.Path();
    Walk(data, size);

    kiv::unzip::ArchiveFile file;
    if (file.Open(path) == 0) {
        const kiv::unzip::DirectoryResult dir = kiv::unzip::ReadCentralDirectory(file);
        for (const auto &e : dir.entries) CheckTarget(e.name);
    }
    UnzipCallbackTable cb{};
    cb.print = Print;
    cb.password = Password;
    cb.message = Message;
    for (int listing = 0; listing < 2; ++listing) {
        UnzipOptions o{};
        o.list_only = listing;
        o.test_only = !listing;
        o.archive_path = path;
        char empty[1] = "";
        o.extract_folder = empty;
        kiv::unzip::RunJob(0, nullptr, 0, nullptr, o, &cb);
    }
    return 0;
}
