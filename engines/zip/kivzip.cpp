// The entry points of kivzip.dll. The callback table and the options are
// kept for the process, as the interface asks; a job runs with copies of them.
#include "engines/zip/kivzip.h"

#include <libdeflate.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "engines/zip/zip_job.h"

namespace {

constexpr uint8_t kVersionMajor = 1;
constexpr uint8_t kVersionMinor = 0;
constexpr uint8_t kVersionPatch = 0;
constexpr const char kReleaseDate[] = "25 Dec 2026";

struct EngineState {
    std::mutex mutex;  // guards the two records below against torn copies
    ZipCallbackTable callbacks{};
    kiv::zipengine::JobSettings settings;
    std::atomic<bool> busy{false};
};

EngineState &State() {
    static EngineState state;
    return state;
}

}  // namespace

extern "C" KIVZIP_API int32_t ZpInit(ZipCallbackTable *callbacks) {
    if (!callbacks)
        return 0;
    EngineState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.callbacks = *callbacks;
    return 1;
}

extern "C" KIVZIP_API int32_t ZpSetOptions(ZipOptions *options) {
    if (!options)
        return 0;
    try {
        EngineState &s = State();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.settings.Assign(*options);
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" KIVZIP_API int32_t ZpGetOptions(ZipOptions *options) {
    if (!options)
        return 0;
    EngineState &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    *options = s.settings.raw;
    return 1;
}

extern "C" KIVZIP_API int32_t ZpArchive(int32_t count, char *archive_path, char **file_table) {
    EngineState &s = State();
    bool expected = false;
    if (!s.busy.compare_exchange_strong(expected, true))
        return KIVZIP_ERR_INTERNAL;
    int32_t status = KIVZIP_ERR_INTERNAL;
    try {
        ZipCallbackTable callbacks;
        kiv::zipengine::JobSettings settings;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            callbacks = s.callbacks;
            settings.Assign(s.settings.raw);
        }
        status = kiv::zipengine::RunZipJob(settings, callbacks, count, archive_path, file_table);
    } catch (...) {
        status = KIVZIP_ERR_INTERNAL;
    }
    s.busy.store(false);
    return status;
}

extern "C" KIVZIP_API void ZpVersion(ZipVersionInfo *info) {
    if (info == nullptr || info->length < sizeof(ZipVersionInfo))
        return;
    info->length = sizeof(ZipVersionInfo);
    info->flags = 0;
    snprintf(info->beta, sizeof(info->beta), "%s", "");
    snprintf(info->date, sizeof(info->date), "%s", kReleaseDate);
    snprintf(info->lib, sizeof(info->lib), "%s", LIBDEFLATE_VERSION_STRING);
    info->version[0] = kVersionMajor;
    info->version[1] = kVersionMinor;
    info->version[2] = kVersionPatch;
    info->version[3] = 0;
}
