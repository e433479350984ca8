/*
 * Points the control's environment variables at a temporary tree and undoes that at the end: Set
 * records each old value in saved_, and the destructor plays the records back. Engines arrive by
 * copy in the constructor or later through UseUnzipEngine; HaveEngine looks in the folder itself.
 */
#include "control_test_env.h"

#include <cstdlib>

namespace kivtest {
namespace fs = std::filesystem;

ControlTestEnvironment::ControlTestEnvironment(bool copyEngines) {
    fs::create_directories(SystemDir());
    fs::create_directories(WorkDir());
    if (copyEngines) {
        for (const char *engine : {"kivunzip.dll", "kivzip.dll"}) {
            std::error_code ec;
            const fs::path built = EngineDir() / engine;
            if (fs::is_regular_file(built, ec))
                fs::copy_file(built, SystemDir() / engine, fs::copy_options::overwrite_existing,
                              ec);
        }
    }
    Set("KIVZIP_SYSTEM_DIR", SystemDir().string());
    Set("KIVZIP_USER_STORE", UserStore().string());
    Set("KIVZIP_MACHINE_STORE", MachineStore().string());
}

ControlTestEnvironment::~ControlTestEnvironment() {
    // Newest first, so that a name set twice would end with its oldest value. An empty optional
    // means the variable did not exist, so it is unset, not emptied.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

bool ControlTestEnvironment::HaveEngine(const std::string &name) const {
    std::error_code ec;
    return fs::is_regular_file(SystemDir() / name, ec);
}

bool ControlTestEnvironment::UseUnzipEngine(const fs::path &engine) const {
    if (!fs::exists(engine))
        return false;
    // Staged in the same folder so that the rename replaces the engine in one step.
    const fs::path staged = SystemDir() / "kivunzip.dll.new";
    fs::copy_file(engine, staged, fs::copy_options::overwrite_existing);
    // The engine loader refuses a library other users could write.
    fs::permissions(staged, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    fs::rename(staged, SystemDir() / "kivunzip.dll");
    return true;
}

void ControlTestEnvironment::Set(const char *name, const std::string &value) {
    const char *old = std::getenv(name);
    // Copied before setenv, which may invalidate the pointer from getenv.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
}

}  // namespace kivtest
