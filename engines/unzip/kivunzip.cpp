// The engine's two exported entry points. Nothing else leaves the shared
// object, and no exception crosses into the caller.
#include "engines/unzip/kivunzip.h"

#include <libdeflate.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "engines/unzip/unzip_job.h"

namespace {

constexpr uint8_t kVersionMajor = 1;
constexpr uint8_t kVersionMinor = 0;
constexpr uint8_t kVersionPatch = 0;
constexpr const char kReleaseDate[] = "22 Dec 2026";

void CopyText(char *dest, size_t size, const char *text) {
    snprintf(dest, size, "%s", text);
}

}  // namespace

extern "C" KIVUNZIP_API int32_t Wiz_SingleEntryUnzip(int32_t include_count, char **include_names,
                                                     int32_t exclude_count, char **exclude_names,
                                                     UnzipOptions *options,
                                                     UnzipCallbackTable *callbacks) {
    if (options == nullptr)
        return KIVUNZIP_ERR_BAD_OPTIONS;
    try {
        return kiv::unzip::RunJob(include_count, include_names, exclude_count, exclude_names,
                                  *options, callbacks);
    } catch (const std::bad_alloc &) {
        return KIVUNZIP_ERR_MEM_INIT;
    } catch (...) {
        return KIVUNZIP_ERR_MAJOR;
    }
}

extern "C" KIVUNZIP_API void UzpVersion2(UnzipVersionInfo *info) {
    if (info == nullptr || info->length < sizeof(UnzipVersionInfo))
        return;
    info->length = sizeof(UnzipVersionInfo);
    info->flags = 0;
    CopyText(info->beta, sizeof(info->beta), "");
    CopyText(info->date, sizeof(info->date), kReleaseDate);
    CopyText(info->lib, sizeof(info->lib), LIBDEFLATE_VERSION_STRING);
    for (auto &group : info->version) {
        group[0] = kVersionMajor;
        group[1] = kVersionMinor;
        group[2] = kVersionPatch;
        group[3] = 0;
    }
}
