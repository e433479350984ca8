#include "zip/zip_engine_library.h"

#include "platform/kiv_error.h"
#include "zip/m_zip.h"

namespace mZip {
namespace {

const QString kEngineFile = QStringLiteral("kivzip.dll");

}  // namespace

QString ZipEngineLibrary::DefaultPath() {
    return kiv::EngineLibrary::DefaultPath(kEngineFile);
}

ZipEngineLibrary::ZipEngineLibrary() {
    try {
        m_library.emplace(DefaultPath(), kEngineFile);
        m_fnInit = m_library->Resolve<ZpInitFn>("ZpInit");
        m_fnSetOptions = m_library->Resolve<ZpSetOptionsFn>("ZpSetOptions");
        m_fnArchive = m_library->Resolve<ZpArchiveFn>("ZpArchive");
    } catch (const kiv::KivError &error) {
        throw error.WithSource(ErrorSource());
    }
}

}  // namespace mZip
