#pragma once
// The settings store: a hierarchy of keys with named, typed values under a few
// predefined roots, kept in SQLite files.
//
//   per-user root      $KIVZIP_USER_STORE, else $XDG_CONFIG_HOME/kivzip/user.db
//                      (default ~/.config/kivzip/user.db)
//   per-machine root   $KIVZIP_MACHINE_STORE, else /var/lib/kivzip/machine.db
//   file classes root  the key "Software\Classes" of the per-user root
//
// Keys are addressed by paths whose components are separated by "\"; names of
// keys and values compare without regard to case and keep the case they were
// created with. Names and paths are 8-bit (UTF-8) text. Subkeys and values
// are enumerated in the order they were created.
//
// Every function is one transaction on the file: writers start with BEGIN
// IMMEDIATE and wait for other processes' transactions (busy timeout), so
// several processes may use the same store at once. A key handle holds no
// transaction, only the key's identity; a key deleted by someone else while a
// handle is open makes later calls on the handle fail with KeyDeleted.
//
// Nothing here throws; every function returns a status. A damaged file gives
// Damaged, a file or folder that cannot be written gives AccessDenied to
// every write, and reads of a store that does not exist yet find nothing.
// Thread rules: a handle belongs to one thread at a time; different handles
// may be used on different threads.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>

namespace kiv::settings {

// One table gives the status codes and their texts.
#define KIV_SETTINGS_STATUS_TABLE(X)                                                  \
    X(Ok, 0, "The operation succeeded")                                               \
    X(NotFound, 2, "The key or value does not exist")                                 \
    X(AccessDenied, 5, "Access denied: the settings store cannot be written here")    \
    X(InvalidHandle, 6, "The root is not a known root, or the key is not open")       \
    X(OutOfMemory, 14, "Not enough memory for the settings store")                    \
    X(InvalidParameter, 87, "The request is not valid for this key")                  \
    X(DiskFull, 112, "The disk holding the settings store is full")                   \
    X(BadPath, 161, "The key path has an empty name or a name longer than 255 bytes") \
    X(Busy, 170, "The settings store is locked by another process")                   \
    X(MoreData, 234, "The buffer is too small for the data")                          \
    X(NoMoreItems, 259, "There are no more entries")                                  \
    X(Damaged, 1009, "The settings store file is damaged or is not a settings store") \
    X(IoFailed, 1016, "The settings store file could not be read or written")         \
    X(KeyDeleted, 1018, "The key has been deleted")                                   \
    X(HasSubKeys, 1020, "The key cannot be deleted while it has subkeys")

enum class Status : int32_t {
#define KIV_SETTINGS_STATUS_ENUM(name, number, text) name = number,
    KIV_SETTINGS_STATUS_TABLE(KIV_SETTINGS_STATUS_ENUM)
#undef KIV_SETTINGS_STATUS_ENUM
};

// The text of a status; "Unknown settings store status N" for other numbers.
QString StatusText(Status status);

// What went wrong in the last failed call on this thread, with the file's
// path and the database's own message where there is one; empty after a
// call that succeeded.
QString LastErrorDetail();

// The file that holds a root: the per-user file for the per-user and the
// file classes roots. Empty for a root that is not known.
QString StoreFile(int32_t root);

class Database;

// An open key. Move-only; closes itself when it goes.
class KeyHandle {
  public:
    KeyHandle() = default;
    KeyHandle(KeyHandle &&) noexcept = default;
    KeyHandle &operator=(KeyHandle &&) noexcept = default;
    KeyHandle(const KeyHandle &) = delete;
    KeyHandle &operator=(const KeyHandle &) = delete;
    ~KeyHandle();

    bool IsOpen() const { return db_ != nullptr; }
    void Close();

  private:
    friend struct HandleAccess;
    std::shared_ptr<Database> db_;
    int64_t id_ = 0;  // 0 is the top of a file, above every key
    uint32_t access_ = 0;
};

// Opens an existing key with the given access rights (kiv::reg::kAccess*).
// An empty path opens the root itself.
Status OpenKey(int32_t root, QByteArrayView path, uint32_t access, KeyHandle &key);

// Opens a key, creating it and every missing key on its path first.
Status CreateKey(int32_t root, QByteArrayView path, uint32_t access, KeyHandle &key);

// Deletes a key that has no subkeys, with its values.
Status DeleteKey(int32_t root, QByteArrayView path);

// Reads a value. type and byteCount receive the stored type and size. The data
// is copied only when it fits in data; otherwise the result is MoreData. An
// empty data span therefore sizes the value: Ok for an empty value, else
// MoreData.
Status QueryValue(const KeyHandle &key, QByteArrayView name, uint32_t &type, std::span<char> data,
                  uint32_t &byteCount);

// Writes a value, replacing the type and data of a value of that name.
Status SetValue(const KeyHandle &key, QByteArrayView name, uint32_t type, QByteArrayView data);

Status DeleteValue(const KeyHandle &key, QByteArrayView name);

struct KeyInfo {
    uint32_t subKeyCount = 0;
    uint32_t longestSubKeyName = 0;  // bytes
    uint32_t valueCount = 0;
    uint32_t longestValueName = 0;  // bytes
    uint32_t longestValueData = 0;  // bytes
};
Status QueryKeyInfo(const KeyHandle &key, KeyInfo &info);

// The name of the value or the direct subkey at index (0-based, creation
// order). NoMoreItems past the last one; MoreData when the name is longer than
// maxNameBytes, which leaves name empty.
Status EnumValueName(const KeyHandle &key, uint32_t index, qsizetype maxNameBytes,
                     QByteArray &name);
Status EnumSubKeyName(const KeyHandle &key, uint32_t index, qsizetype maxNameBytes,
                      QByteArray &name);

}  // namespace kiv::settings
