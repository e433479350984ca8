#pragma once
// The unzip engine library, loaded at run time by full path and bound by its
// entry points; unloaded when the object goes.
#include <QString>

#include "engines/unzip/kivunzip.h"
#include "engines/unzip/kivunzip_ext.h"
#include "runtime/engine_library.h"

namespace mUnzip {

class UnzipEngineLibrary {
  public:
    // The engine in the system folder (kiv::g_sSystemFolder + "kivunzip.dll";
    // the platform's system folder when none was set on this thread).
    UnzipEngineLibrary();
    // The engine at this full path. Throws kiv::KivError (source empty; the
    // bridge sets it) when the file is missing, can be written by other users,
    // cannot be loaded or lacks an entry point.
    explicit UnzipEngineLibrary(const QString &path);

    static QString DefaultPath();

    Wiz_SingleEntryUnzipFn SingleEntryUnzip() const { return m_fnSingleEntryUnzip; }
    UzpVersion2Fn Version() const { return m_fnVersion; }
    // The extension table when the engine serves one with basic_job (the
    // specified job with records), else null: an engine of the specified
    // interface alone.
    const KivUnzipExtension *BasicJobExtension() const { return m_pBasicJob; }

  private:
    kiv::EngineLibrary m_library;
    Wiz_SingleEntryUnzipFn m_fnSingleEntryUnzip = nullptr;
    UzpVersion2Fn m_fnVersion = nullptr;
    const KivUnzipExtension *m_pBasicJob = nullptr;
};

}  // namespace mUnzip
