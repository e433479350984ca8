/*
 * Binds the unzip engine's entry points once, at construction, so later calls only read stored
 * function pointers.
 */
#include "bridges/unzip/unzip_engine_library.h"

namespace mUnzip {
namespace {

const QString kEngineFile = QStringLiteral("kivunzip.dll");

}  // namespace

QString UnzipEngineLibrary::DefaultPath() {
    return kiv::EngineLibrary::DefaultPath(kEngineFile);
}

UnzipEngineLibrary::UnzipEngineLibrary() : UnzipEngineLibrary(DefaultPath()) {}

// m_library is declared before the function pointers, so it is initialised before Resolve uses it.
UnzipEngineLibrary::UnzipEngineLibrary(const QString &path)
    : m_library(path, kEngineFile),
      m_fnSingleEntryUnzip(m_library.Resolve<Wiz_SingleEntryUnzipFn>("Wiz_SingleEntryUnzip")),
      m_fnVersion(m_library.Resolve<UzpVersion2Fn>("UzpVersion2")) {
    const auto get = m_library.ResolveOptional<KivUnzipGetExtensionFn>("KivUnzipGetExtension");
    const KivUnzipExtension *table = get ? get(KIVUNZIP_EXT_VERSION) : nullptr;
    // The table's own size must cover basic_job before that field is read; a shorter table counts
    // as none.
    if (table && table->size >= offsetof(KivUnzipExtension, basic_job) + sizeof table->basic_job &&
        table->basic_job)
        m_pBasicJob = table;
}

}  // namespace mUnzip
