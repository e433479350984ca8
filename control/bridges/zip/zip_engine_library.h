#pragma once
// The zip engine library, loaded at run time by full path and bound by its
// entry points; unloaded when the object goes. Never linked.
#include <QString>

#include "engines/zip/kivzip.h"
#include "engines/zip/kivzip_ext.h"
#include "runtime/engine_library.h"

namespace mZip {

class ZipEngineLibrary {
  public:
    // The engine in the system folder (kiv::g_sSystemFolder + "kivzip.dll";
    // the platform's system folder when none was set on this thread).
    ZipEngineLibrary();
    // The engine at this full path. Throws kiv::KivError (source empty; the
    // bridge sets it) when the file is missing, can be written by other users,
    // cannot be loaded or lacks an entry point.
    explicit ZipEngineLibrary(const QString &path);

    static QString DefaultPath();

    ZpInitFn Init() const { return m_fnInit; }
    ZpSetOptionsFn SetOptions() const { return m_fnSetOptions; }
    ZpArchiveFn Archive() const { return m_fnArchive; }
    // Null for an engine without the version entry point.
    ZpVersionFn Version() const { return m_fnVersion; }
    // The extension table when the engine serves basic_archive (a basic job
    // with the caller's own records), else null.
    const ZipExtInterface *BasicArchiveExtension() const { return m_pBasicArchive; }

  private:
    kiv::EngineLibrary m_library;
    ZpInitFn m_fnInit = nullptr;
    ZpSetOptionsFn m_fnSetOptions = nullptr;
    ZpArchiveFn m_fnArchive = nullptr;
    ZpVersionFn m_fnVersion = nullptr;
    const ZipExtInterface *m_pBasicArchive = nullptr;
};

}  // namespace mZip
