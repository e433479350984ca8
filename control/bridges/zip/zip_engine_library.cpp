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
      m_fnVersion(m_library.ResolveOptional<ZpVersionFn>("ZpVersion")) {
    const auto get = m_library.ResolveOptional<ZpExtensionFn>("ZpExtension");
    const ZipExtInterface *table = get ? get(KIVZIP_EXT_VERSION) : nullptr;
    if (table &&
        table->size >= offsetof(ZipExtInterface, basic_archive) + sizeof table->basic_archive &&
        table->basic_archive)
        m_pBasicArchive = table;
}

}  // namespace mZip
