#include "bridges/zip/zip_engine_library.h"

namespace mZip {
namespace {

const QString kEngineFile = QStringLiteral("kivzip.dll");

}  // namespace

QString ZipEngineLibrary::DefaultPath() {
    return kiv::EngineLibrary::DefaultPath(kEngineFile);
}

ZipEngineLibrary::ZipEngineLibrary() : ZipEngineLibrary(DefaultPath()) {}

ZipEngineLibrary::ZipEngineLibrary(const QString &path)
    : m_library(path, kEngineFile),
      m_fnInit(m_library.Resolve<ZpInitFn>("ZpInit")),
      m_fnSetOptions(m_library.Resolve<ZpSetOptionsFn>("ZpSetOptions")),
      m_fnArchive(m_library.Resolve<ZpArchiveFn>("ZpArchive")),
      m_fnVersion(m_library.ResolveOptional<ZpVersionFn>("ZpVersion")) {}

}  // namespace mZip
