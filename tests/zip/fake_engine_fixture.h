#pragma once
// Puts the stand-in zip engine into a private folder as kivzip.dll, makes
// that folder this thread's system folder, and opens the same copy so tests
// can script it and read what the bridge handed over.
#include <filesystem>
#include <memory>
#include <string>

#include "fake_zip_engine.h"
#include "test_support.h"

namespace kivtest {

class FakeZipEngine {
  public:
    // withUnzipEngine: also copy the real kivunzip.dll from the build, for
    // tests whose archives are listed afterwards.
    explicit FakeZipEngine(bool withUnzipEngine = false);
    ~FakeZipEngine();
    FakeZipEngine(const FakeZipEngine &) = delete;
    FakeZipEngine &operator=(const FakeZipEngine &) = delete;

    FakeZipState &State() { return *m_state; }
    const FakeZipState &State() const { return *m_state; }
    const std::filesystem::path &Folder() const { return m_folder.path(); }
    // Makes this folder the thread's system folder again (a control's
    // creation sets it from the environment).
    void Activate() const;

    // Script steps.
    static FakeZipStep Print(const std::string &text);
    static FakeZipStep PrintBytes(const std::string &bytes, uint32_t length);
    static FakeZipStep Comment();
    static FakeZipStep Password(int32_t size);
    static FakeZipStep Service(const std::string &name, uint32_t size = 0);

  private:
    TempDir m_folder;
    void *m_handle = nullptr;
    FakeZipState *m_state = nullptr;
};

}  // namespace kivtest
