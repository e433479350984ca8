// Fuzz target for the archive reader: the input is taken as an archive,
// listed and tested through the engine's job code (as a host would drive
// it), and every entry name is run through the path neutraliser, whose
// output must never leave the extraction folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engines/unzip/archive_reader.h"
#include "engines/unzip/kivunzip.h"
#include "engines/unzip/target_path.h"
#include "engines/unzip/unzip_job.h"
#include "fuzz/memory_archive.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    MemoryArchive archive(data, size);
    if (!archive.Ok())
        return 0;
    char *path = archive.Path();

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
