// Runs one archive job through kivzip.dll, for benchmarks and manual checks:
//   zip_driver ENGINE ARCHIVE ROOT LEVEL SPEC...
// Recursion into subfolders, folder entries and folder names on; quiet.
// KIVZIP_APPEND=1 allows appending in place.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engines/zip/kivzip.h"

static int32_t Print(char *text, uint32_t length) {
    std::fwrite(text, 1, length, stderr);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s ENGINE ARCHIVE ROOT LEVEL SPEC...\n", argv[0]);
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto init = reinterpret_cast<ZpInitFn>(dlsym(lib, "ZpInit"));
    auto setOptions = reinterpret_cast<ZpSetOptionsFn>(dlsym(lib, "ZpSetOptions"));
    auto archive = reinterpret_cast<ZpArchiveFn>(dlsym(lib, "ZpArchive"));
    if (!init || !setOptions || !archive)
        return 2;
    ZipCallbackTable callbacks{Print, nullptr, nullptr, nullptr};
    init(&callbacks);
    ZipOptions options{};
    options.root_folder = argv[3];
    options.recurse = 2;
    options.quiet = 1;
    options.level = argv[4][0];
    const char *append = std::getenv("KIVZIP_APPEND");
    options.allow_append = append && append[0] == '1' ? 1 : 0;
    setOptions(&options);
    std::vector<char *> table(KIVZIP_MAX_SPECS, nullptr);
    int count = argc - 5;
    for (int i = 0; i < count; ++i) table[i] = argv[5 + i];
    static char empty[] = "";
    table[count] = empty;
    int status = archive(count, argv[2], table.data());
    if (status != 0)
        std::fprintf(stderr, "status %d\n", status);
    return status;
}
