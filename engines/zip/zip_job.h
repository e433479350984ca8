#pragma once
// One archive job: scan, plan, ask for password and comment, write through a
// temporary file (or in place when appending), and report.
#include <cstdint>
#include <functional>
#include <string>

#include "engines/zip/kivzip.h"

namespace kiv::zipengine {

// The options of ZpSetOptions, with the texts copied.
struct JobSettings {
    ZipOptions raw{};  // text pointers point into the strings below
    std::string p0, root, p2;
    bool hasP0 = false, hasRoot = false, hasP2 = false;

    JobSettings() = default;
    // The text pointers point into this object: copy with Assign only.
    JobSettings(const JobSettings &) = delete;
    JobSettings &operator=(const JobSettings &) = delete;

    void Assign(const ZipOptions &options);
};

// `planned`, when set, takes the count KIVZIP_SCAN_REPORT_TOTAL would print.
int32_t RunZipJob(const JobSettings &settings, const ZipCallbackTable &callbacks, int32_t count,
                  const char *archivePath, char **fileTable,
                  const std::function<void(uint64_t)> &planned = {});

}  // namespace kiv::zipengine
