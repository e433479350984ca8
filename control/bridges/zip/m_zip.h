#pragma once
// mZip: runs one job of a cZip through the zip engine (kivzip.dll, loaded at
// run time from the system folder, never linked) and turns the engine's
// callbacks into the job object's signals.
//
// The engine's callbacks carry no context, so the job in progress is kept in
// per-thread module state. The engine itself keeps the callbacks and options
// it was handed for the whole process, so only one zip job may run at a time
// in the whole process: a second job started while one runs (from one of its
// signals, or on another thread) is refused with an error instead of
// overwriting the engine's state under the running job.
//
// A job whose base folder is not blank makes that folder the process's
// current folder and leaves it there; relative archive paths and file
// file patterns are resolved from it.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "bridges/zip/c_zip.h"
#include "engines/zip/kivzip.h"

namespace mZip {

// The most file patterns one job can hand the engine (its table has
// one more slot, for the closing empty text).
inline constexpr int32_t kMaxFileSpecs = KIVZIP_MAX_SPECS - 1;

// Printed pieces are passed on only when 2 to 1023 bytes long.
inline constexpr uint32_t kMaxPrintLength = 1023;

// Comments are cut to this many bytes, passwords never exceed the engine's
// buffer nor this many bytes with their closing NUL.
inline constexpr int kMaxCommentBytes = 255;
inline constexpr int kMaxPasswordBuffer = 256;

// Runs the job and returns the engine's status unchanged. Raises
// kiv::KivError (source ErrorSource()) when the job cannot start: another zip
// job is running, the archive path, base folder or a file pattern holds a
// NUL character, the base folder cannot be made the current folder, the
// engine cannot be loaded (or may not be, because others can write it), or
// there are more than kMaxFileSpecs file patterns and the job does not take
// any number of them (cZip::AnyNumberOfFileSpecs).
int32_t RunZipJob(cZip &job, const cZip::ZipOptions &options, const QStringList &specs);

// The engine's version record, texts turned into wide text.
struct EngineVersion {
    bool known = false;  // false: the engine has no version entry point
    uint8_t major = 0, minor = 0, patch = 0;
    QString beta;     // empty for a release
    QString date;     // release date, e.g. "25 Dec 2026"
    QString library;  // deflate library version
};
// Asks the engine of the system folder for its version; throws kiv::KivError
// with ErrorSource() when the engine cannot be loaded.
EngineVersion GetEngineVersion();

// The source of errors raised by the zip wrapper and its bridge.
QString ErrorSource();

}  // namespace mZip
