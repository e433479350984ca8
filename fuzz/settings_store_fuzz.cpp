// The settings store opened on a file anyone may have written: the input is
// the store file, taken as the per-user store (its own root and the file
// classes root below it) and as the per-machine store in turn. Each is read
// through every reading call (every key and value, depth first, bounded),
// then written to (a key and a value made, read back, deleted).
// Checked: no crash, leak or undefined behaviour; reading never changes the
// file; a store refused as damaged (not one of ours, a wrong schema,
// triggers or views, a newer version) is left byte for byte as it was by the
// writes too; a value the store took is read back as written.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry_types.h"
#include "platform/settings_store.h"

namespace {
namespace st = kiv::settings;
namespace reg = kiv::reg;

// A private folder (0700, as the store wants its folder) for the two files.
std::string g_folder;

std::string FileOf(const char *name) {
    return g_folder + "/" + name;
}

void Abort(const char *what) {
    fprintf(stderr, "settings_store_fuzz: %s\n", what);
    abort();
}

// Writes the input as the store file, with nothing of an earlier one left
// beside it (a journal SQLite would roll back).
void Plant(const std::string &file, const uint8_t *data, size_t size) {
    for (const char *suffix : {"", "-journal", "-wal", "-shm"}) unlink((file + suffix).c_str());
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || (size && write(fd, data, size) != ssize_t(size)) || close(fd) != 0)
        Abort("cannot write the store file");
}

std::string Contents(const std::string &file) {
    std::string out;
    if (FILE *f = fopen(file.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) out.append(buffer, n);
        fclose(f);
    }
    return out;
}

constexpr int kMaxDepth = 4;
constexpr uint32_t kMaxItems = 64;  // values or subkeys read of one key
constexpr int kMaxKeys = 256;       // keys opened in one walk

// Reads the key at `path` and everything below it, within the bounds.
void Walk(int32_t root, const QByteArray &path, int depth, int &keys) {
    if (++keys > kMaxKeys)
        return;
    st::KeyHandle key;
    if (st::OpenKey(root, path, reg::kAccessQueryValue | reg::kAccessEnumerateSubKeys, key) !=
        st::Status::Ok)
        return;
    st::KeyInfo info;
    (void)st::QueryKeyInfo(key, info);
    for (uint32_t i = 0; i < kMaxItems; ++i) {
        QByteArray name;
        const st::Status s = st::EnumValueName(key, i, 16383, name);
        if (s == st::Status::NoMoreItems || s == st::Status::Damaged)
            break;
        if (s != st::Status::Ok)
            continue;
        uint32_t type = 0, bytes = 0;
        if (st::QueryValue(key, name, type, {}, bytes) != st::Status::MoreData)
            continue;
        std::vector<char> data(bytes);
        uint32_t again = 0;
        (void)st::QueryValue(key, name, type, data, again);
    }
    if (depth == kMaxDepth)
        return;
    for (uint32_t i = 0; i < kMaxItems; ++i) {
        QByteArray name;
        const st::Status s = st::EnumSubKeyName(key, i, 255, name);
        if (s == st::Status::NoMoreItems || s == st::Status::Damaged)
            break;
        if (s == st::Status::Ok)
            Walk(root, path.isEmpty() ? name : path + '\\' + name, depth + 1, keys);
    }
}

// Makes a key and a value, reads the value back and deletes both.
void Write(int32_t root) {
    static const QByteArray kPath = "Software\\Fuzz\\Probe";
    static const QByteArray kData("probe \0 data", 12);
    st::KeyHandle key;
    if (st::CreateKey(root, kPath, reg::kAccessAll, key) != st::Status::Ok)
        return;
    if (st::SetValue(key, "Value", reg::kTypeBinary, kData) == st::Status::Ok) {
        char back[64];
        uint32_t type = 0, bytes = 0;
        if (st::QueryValue(key, "value", type, back, bytes) == st::Status::Ok &&
            (type != uint32_t(reg::kTypeBinary) || QByteArray(back, bytes) != kData))
            Abort("a value written is read back otherwise");
        (void)st::DeleteValue(key, "Value");
    }
    key.Close();
    (void)st::DeleteKey(root, kPath);
}

void RemoveFolder() {
    for (const char *name : {"user.db", "machine.db"})
        for (const char *suffix : {"", "-journal", "-wal", "-shm"})
            unlink((FileOf(name) + suffix).c_str());
    rmdir(g_folder.c_str());
}

// Once, on the first input (the replay main of other compilers has no
// initialisation hook).
void Setup() {
    char folder[] = "/tmp/settings_store_fuzz.XXXXXX";
    if (!mkdtemp(folder))
        Abort("cannot make a scratch folder");
    g_folder = folder;
    atexit(RemoveFolder);
    setenv("KIVZIP_USER_STORE", FileOf("user.db").c_str(), 1);
    setenv("KIVZIP_MACHINE_STORE", FileOf("machine.db").c_str(), 1);
    // Refusals are logged as warnings: thousands a second say nothing here.
    QLoggingCategory::setFilterRules(QStringLiteral("kivzip.warning=false"));
}

void Round(const std::string &file, int32_t root, const uint8_t *data, size_t size) {
    Plant(file, data, size);
    const std::string before = Contents(file);
    st::KeyHandle top;
    const st::Status opened = st::OpenKey(root, {}, reg::kAccessQueryValue, top);
    top.Close();
    int keys = 0;
    Walk(root, {}, 0, keys);
    if (Contents(file) != before)
        Abort("reading changed the store file");
    Write(root);
    if (opened == st::Status::Damaged && Contents(file) != before)
        Abort("a store refused as damaged was written to");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = (Setup(), true);
    (void)ready;
    Round(FileOf("user.db"), reg::kCurrentUser, data, size);
    Round(FileOf("user.db"), reg::kClassesRoot, data, size);
    Round(FileOf("machine.db"), reg::kLocalMachine, data, size);
    return 0;
}
