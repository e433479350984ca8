#include "fake_engine_fixture.h"

#include <dlfcn.h>

#include <QString>
#include <stdexcept>

#include "runtime/control_globals.h"
#include "runtime/path_names.h"

namespace kivtest {
namespace fs = std::filesystem;

FakeZipEngine::FakeZipEngine(bool withUnzipEngine) {
    const fs::path engine = m_folder / "kivzip.dll";
    fs::copy_file(FAKE_ZIP_ENGINE_FILE, engine);
    fs::permissions(engine, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    if (withUnzipEngine && fs::exists(EngineDir() / "kivunzip.dll"))
        fs::copy_file(EngineDir() / "kivunzip.dll", m_folder / "kivunzip.dll");
    m_handle = ::dlopen(engine.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        throw std::runtime_error(::dlerror());
    auto state = reinterpret_cast<FakeZipState *(*)()>(::dlsym(m_handle, "FakeZip_State"));
    if (!state)
        throw std::runtime_error("FakeZip_State missing");
    m_state = state();
    m_state->Reset();
    Activate();
}

FakeZipEngine::~FakeZipEngine() {
    m_state->Reset();
    ::dlclose(m_handle);
}

void FakeZipEngine::Activate() const {
    kiv::g_sSystemFolder = kiv::WithTrailingSeparator(QString::fromStdString(Folder().string()));
}

FakeZipStep FakeZipEngine::Print(const std::string &text) {
    return PrintBytes(text, static_cast<uint32_t>(text.size()));
}

FakeZipStep FakeZipEngine::PrintBytes(const std::string &bytes, uint32_t length) {
    FakeZipStep step;
    step.kind = FakeZipStep::Print;
    step.text = bytes;
    step.length = length;
    return step;
}

FakeZipStep FakeZipEngine::Comment() {
    FakeZipStep step;
    step.kind = FakeZipStep::Comment;
    return step;
}

FakeZipStep FakeZipEngine::Password(int32_t size) {
    FakeZipStep step;
    step.kind = FakeZipStep::Password;
    step.size = size;
    return step;
}

FakeZipStep FakeZipEngine::Service(const std::string &name, uint32_t size) {
    FakeZipStep step;
    step.kind = FakeZipStep::Service;
    step.text = name;
    step.length = size;
    return step;
}

}  // namespace kivtest
