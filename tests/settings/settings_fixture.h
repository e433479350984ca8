#pragma once
// Every settings test runs against its own two store files in a scratch
// folder; the environment that points there is put back afterwards.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry_types.h"
#include "platform/settings_store.h"
#include "test_support.h"

namespace settingstest {

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    const char *name_;
    std::optional<std::string> old_;
};

struct StoredValue {
    uint32_t type = 0;
    QByteArray data;
    bool operator==(const StoredValue &) const = default;
};

inline std::ostream &operator<<(std::ostream &os, const StoredValue &v) {
    return os << "type " << v.type << " data " << v.data.toHex(' ').toStdString();
}

// A value as the store holds it, read with the store's own functions.
inline std::optional<StoredValue> Stored(int32_t root, const QByteArray &path,
                                         const QByteArray &name) {
    kiv::settings::KeyHandle key;
    if (kiv::settings::OpenKey(root, path, kiv::reg::kAccessQueryValue, key) !=
        kiv::settings::Status::Ok)
        return std::nullopt;
    StoredValue value;
    uint32_t size = 0;
    auto s = kiv::settings::QueryValue(key, name, value.type, {}, size);
    if (s != kiv::settings::Status::Ok && s != kiv::settings::Status::MoreData)
        return std::nullopt;
    value.data.resize(size);
    if (kiv::settings::QueryValue(key, name, value.type,
                                  std::span<char>(value.data.data(), value.data.size()),
                                  size) != kiv::settings::Status::Ok)
        return std::nullopt;
    return value;
}

// Writes a value of any type and bytes, creating the key.
inline void Put(int32_t root, const QByteArray &path, const QByteArray &name, uint32_t type,
                const QByteArray &data) {
    kiv::settings::KeyHandle key;
    ASSERT_EQ(kiv::settings::CreateKey(root, path, kiv::reg::kAccessAll, key),
              kiv::settings::Status::Ok)
        << kiv::settings::LastErrorDetail().toStdString();
    ASSERT_EQ(kiv::settings::SetValue(key, name, type, data), kiv::settings::Status::Ok)
        << kiv::settings::LastErrorDetail().toStdString();
}

inline QByteArray Dword(int32_t v) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return b;
}

class SettingsTest : public ::testing::Test {
  protected:
    kivtest::TempDir dir_;
    std::filesystem::path userStore_ = dir_ / "user" / "user.db";
    std::filesystem::path machineStore_ = dir_ / "machine" / "machine.db";
    ScopedEnv user_{"KIVZIP_USER_STORE", userStore_.string()};
    ScopedEnv machine_{"KIVZIP_MACHINE_STORE", machineStore_.string()};
    ScopedEnv system_{"KIVZIP_SYSTEM_DIR", (dir_ / "system").string()};
};

}  // namespace settingstest
