#pragma once
// How the zip job layer fails: every step returns a JobStatus, and the step
// that fails prints why (JobMessages::Fail) before it returns, so callers
// only pass the status on. The unzip engine's job layer follows the same
// rule with its own codes. Exceptions are left to what the language and the
// libraries throw (out of memory); RunZipJob catches them once and a
// pipeline drains its workers when one passes through.
#include <cstdint>

#include "engines/zip/kivzip.h"

namespace kiv::zipengine {

struct [[nodiscard]] JobStatus {
    int32_t code = KIVZIP_OK;
    bool ok() const { return code == KIVZIP_OK; }
};

}  // namespace kiv::zipengine
