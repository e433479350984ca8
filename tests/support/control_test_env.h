#pragma once
// A private world for tests that create the control or run the wrappers: a
// temporary system folder holding copies of the built engines, and settings
// stores in temporary files. Sets KIVZIP_SYSTEM_DIR, KIVZIP_USER_STORE and
// KIVZIP_MACHINE_STORE for the object's lifetime and restores them after.
// A control created meanwhile (or its engine installation step) takes the
// system folder from KIVZIP_SYSTEM_DIR.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace kivtest {

class ControlTestEnvironment {
  public:
    // copyEngines: copy kivunzip.dll and kivzip.dll from EngineDir() when they
    // exist there; false gives an empty system folder.
    explicit ControlTestEnvironment(bool copyEngines = true);
    ~ControlTestEnvironment();
    ControlTestEnvironment(const ControlTestEnvironment &) = delete;
    ControlTestEnvironment &operator=(const ControlTestEnvironment &) = delete;

    const std::filesystem::path &Root() const { return root_.path(); }
    // The system folder, without a trailing separator.
    std::filesystem::path SystemDir() const { return root_ / "system"; }
    std::filesystem::path UserStore() const { return root_ / "user.db"; }
    std::filesystem::path MachineStore() const { return root_ / "machine.db"; }
    // A scratch folder for the test's own files.
    std::filesystem::path WorkDir() const { return root_ / "work"; }

    // True when the named engine was found and copied.
    bool HaveEngine(const std::string &name) const;
    // Puts this library in the system folder as the unzip engine, replacing
    // the file by a rename as an installer would; call it after the control
    // was created, so that its installation step does not restore the real
    // engine. False when the library has not been built.
    bool UseUnzipEngine(const std::filesystem::path &engine) const;

  private:
    void Set(const char *name, const std::string &value);

    TempDir root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kivtest
