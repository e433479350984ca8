// Fuzz target for the unzip engine's extraction: the input is taken as an
// archive, tested, then extracted twice with folders into a scratch folder
// that is emptied after each run. Nothing may appear beside the extraction folder,
// and every symbolic link the engine made must resolve inside it (or not at
// all).
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engines/unzip/kivunzip.h"
#include "engines/unzip/unzip_job.h"
#include "memory_archive.h"

namespace {

std::string g_parent;  // holds only "out"
std::string g_out;

int32_t Password(char *buffer, int32_t size, const char *, const char *) {
    if (size < 3)
        return KIVUNZIP_PASSWORD_NONE;
    memcpy(buffer, "pw", 3);
    return KIVUNZIP_PASSWORD_GIVEN;
}

int32_t Replace(char *path) {
    // The path handed over must be inside the extraction folder.
    if (strncmp(path, g_out.c_str(), g_out.size()) != 0)
        abort();
    return KIVUNZIP_REPLACE_YES;
}

int CheckOne(const char *path, const struct stat *st, int type, struct FTW *) {
    if (type != FTW_SL && !S_ISLNK(st->st_mode))
        return 0;
    char resolved[PATH_MAX];
    if (!realpath(path, resolved))
        return 0;  // dangling: points nowhere
    const std::string r = resolved;
    if (r != g_out && r.compare(0, g_out.size() + 1, g_out + "/") != 0) {
        fprintf(stderr, "link %s leaves the extraction folder: %s\n", path, resolved);
        abort();
    }
    return 0;
}

int RemoveScratch(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// The scratch folder goes when the process ends normally.
void RemoveScratchFolder() {
    nftw(g_parent.c_str(), RemoveScratch, 16, FTW_DEPTH | FTW_PHYS);
}

void Setup() {
    char folder[] = "/tmp/kivzip-unzipfuzz-XXXXXX";
    if (!mkdtemp(folder))
        abort();
    char real[PATH_MAX];
    g_parent = realpath(folder, real) ? real : folder;
    g_out = g_parent + "/out";
    atexit(RemoveScratchFolder);
    mkdir(g_out.c_str(), 0755);
}

size_t CountEntries(const std::string &folder) {
    size_t n = 0;
    if (DIR *d = opendir(folder.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                ++n;
        closedir(d);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (g_parent.empty())
        Setup();
    MemoryArchive archive(data, size);
    if (!archive.Ok())
        return 0;
    char *path = archive.Path();

    UnzipCallbackTable cb{};
    cb.password = Password;
    cb.replace = Replace;
    // Test, extract, then extract again over what the first pass left, so
    // that replacing files and links is reached too.
    for (int pass = 0; pass < 3; ++pass) {
        const int test = pass == 0;
        UnzipOptions o{};
        o.test_only = test;
        o.use_folder_names = 1;
        o.prompt_to_overwrite = pass == 1;
        o.overwrite_existing = pass == 2;
        o.convert_line_ends = !test;
        o.message_level = 2;
        o.archive_path = path;
        o.extract_folder = g_out.data();
        kiv::unzip::RunJob(0, nullptr, 0, nullptr, o, &cb);
    }

    if (CountEntries(g_parent) != 1) {
        fprintf(stderr, "something was written beside the extraction folder\n");
        abort();
    }
    nftw(g_out.c_str(), CheckOne, 16, FTW_PHYS);
    // Empty the folder for the next run (depth first, the folder itself kept).
    nftw(g_out.c_str(), RemoveScratch, 16, FTW_DEPTH | FTW_PHYS);
    mkdir(g_out.c_str(), 0755);
    return 0;
}
