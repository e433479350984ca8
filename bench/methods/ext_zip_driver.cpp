// Writes one archive of a folder through the zip engine's extension
// interface, in a method beyond deflate, for the write benchmark:
//   ext_zip_driver ENGINE ARCHIVE FOLDER METHOD LEVEL
// METHOD: a KIVZIP_METHOD_* value of kivzip_ext.h. The folder goes in with
// everything below it, its entries named from its own top.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "engines/zip/kivzip_ext.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ENGINE ARCHIVE FOLDER METHOD LEVEL\n", argv[0]);
        return 2;
    }
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto extension = lib ? reinterpret_cast<ZpExtensionFn>(dlsym(lib, "ZpExtension")) : nullptr;
    const ZipExtInterface *zip = extension ? extension(KIVZIP_EXT_VERSION) : nullptr;
    if (!zip) {
        std::fprintf(stderr, "no extension interface of version %d\n", KIVZIP_EXT_VERSION);
        return 2;
    }
    ZipExtContext *context = zip->create();
    const char *names[] = {"."};
    ZipExtJob job{};
    job.size = sizeof job;
    job.kind = KIVZIP_JOB_ADD;
    job.archive = argv[2];
    job.names = names;
    job.name_count = 1;
    job.base_dir = argv[3];
    job.recurse = KIVZIP_RECURSE_NAMED;
    job.method = std::atoi(argv[4]);
    job.level = std::atoi(argv[5]);
    const int32_t status = zip->run(context, &job);
    zip->destroy(context);
    if (status != 0)
        std::fprintf(stderr, "status %d\n", status);
    return status;
}
