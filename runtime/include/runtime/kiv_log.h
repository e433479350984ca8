#pragma once
// The project's logging category, "kivzip". Whatever catches a failure and
// turns it into a status, a default answer or nothing at all (a callback the
// engine must never see an exception from, a destructor, an event handler)
// logs it here as a warning, so the cause is never lost. Hosts filter it
// like any Qt category (QT_LOGGING_RULES="kivzip.warning=false").
#include <QLoggingCategory>

namespace kiv {

Q_DECLARE_LOGGING_CATEGORY(lcKivZip)

// Logs the failure being handled; call it only inside a catch block. where
// names what failed ("UnzipFile", "unzip engine password callback"); a
// kiv::KivError gives its number, source and description, another standard
// exception its what().
void WarnCaught(const char *where) noexcept;

// Runs one step whose failure must go no further (an engine callback, a
// host's handler inside one); a failure is logged through WarnCaught.
template <typename Step>
void Guarded(const char *where, Step &&step) noexcept {
    try {
        step();
    } catch (...) {
        WarnCaught(where);
    }
}

}  // namespace kiv
