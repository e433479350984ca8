#include "platform/settings_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <cstring>
#include <optional>

#include "platform/registry_types.h"
#include "runtime/kiv_log.h"

namespace kiv::settings {

namespace {

// Marks our files, so that another program's database named by mistake is
// reported as such instead of being written into.
constexpr int32_t kApplicationId = 0x4B495652;  // "KIVR"
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 15000;

thread_local QString t_lastDetail;

QString UserStoreFile() {
    QString path = qEnvironmentVariable("KIVZIP_USER_STORE");
    if (!path.isEmpty())
        return path;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + "/.config";
    return config + "/kivzip/user.db";
}

QString MachineStoreFile() {
    QString path = qEnvironmentVariable("KIVZIP_MACHINE_STORE");
    return path.isEmpty() ? QStringLiteral("/var/lib/kivzip/machine.db") : path;
}

// Where a root lives: its file and the key path inside the file that stands
// for the root.
struct RootPlace {
    QString file;
    QByteArray prefix;
    bool machine = false;  // the per-machine store, which root may own
};

std::optional<RootPlace> PlaceOfRoot(int32_t root) {
    if (root == reg::kCurrentUser)
        return RootPlace{UserStoreFile(), {}};
    if (root == reg::kClassesRoot)
        return RootPlace{UserStoreFile(), "Software\\Classes"};
    if (root == reg::kLocalMachine)
        return RootPlace{MachineStoreFile(), {}, true};
    return std::nullopt;
}

Status Succeed() {
    t_lastDetail.clear();
    return Status::Ok;
}

Status Fail(Status status, const QString &detail) {
    t_lastDetail = detail;
    return status;
}

// A store that is not used as it stands: the failure, and a warning in the log.
Status Refuse(Status status, const QString &why) {
    qCWarning(lcKivZip).noquote() << "settings store not used:" << why;
    return Fail(status, why);
}

Status StatusOfSqlite(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return Status::Ok;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Status::Busy;
        case SQLITE_NOMEM:
            return Status::OutOfMemory;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_CANTOPEN:
            return Status::AccessDenied;
        case SQLITE_FULL:
            return Status::DiskFull;
        case SQLITE_IOERR:
        case SQLITE_PROTOCOL:
            return Status::IoFailed;
        default:  // corrupt, not a database, or tables of another shape
            return Status::Damaged;
    }
}

// Case-insensitive comparison key of a name.
QByteArray FoldName(QByteArrayView name) {
    return QString::fromUtf8(name).toCaseFolded().toUtf8();
}

// Splits a key path into its names. One trailing separator is allowed; an
// empty name elsewhere, a NUL byte or an over-long name is refused.
std::optional<QList<QByteArray>> SplitKeyPath(QByteArrayView path) {
    QList<QByteArray> names;
    if (path.isEmpty())
        return names;
    if (path.endsWith('\\'))
        path.chop(1);
    qsizetype start = 0;
    while (true) {
        qsizetype end = path.indexOf('\\', start);
        if (end < 0)
            end = path.size();
        const QByteArrayView name = path.sliced(start, end - start);
        if (name.isEmpty() || name.size() > reg::kMaxKeyNameBytes || name.contains('\0'))
            return std::nullopt;
        names.append(name.toByteArray());
        if (end == path.size())
            break;
        start = end + 1;
    }
    return names;
}

}  // namespace

// One connection to one store file.
class Database {
  public:
    ~Database() {
        if (db)
            sqlite3_close_v2(db);
    }
    sqlite3 *db = nullptr;
    QString file;
    bool placeholder = false;  // an empty stand-in for a file that does not exist

    Status Error(int rc, const char *what) const {
        return Fail(StatusOfSqlite(rc),
                    QStringLiteral("%1: %2: %3")
                        .arg(file, QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db))));
    }
};

struct HandleAccess {
    static std::shared_ptr<Database> &Db(KeyHandle &key) { return key.db_; }
    static const std::shared_ptr<Database> &Db(const KeyHandle &key) { return key.db_; }
    static int64_t &Id(KeyHandle &key) { return key.id_; }
    static int64_t Id(const KeyHandle &key) { return key.id_; }
    static uint32_t &Access(KeyHandle &key) { return key.access_; }
    static uint32_t Access(const KeyHandle &key) { return key.access_; }
};

namespace {

// A prepared statement with bound parameters; names and data are only ever
// bound, never spliced into the SQL text.
class Statement {
  public:
    Statement(const Database &db, const char *sql) : db_(db) {
        rc_ = sqlite3_prepare_v2(db.db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &Bind(int index, int64_t value) {
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_int64(stmt_, index, value);
        return *this;
    }
    Statement &Bind(int index, QByteArrayView bytes) {
        if (rc_ != SQLITE_OK)
            return *this;
        // A zero-length blob bound from a null pointer would be NULL.
        rc_ = bytes.isEmpty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                              : sqlite3_bind_blob(stmt_, index, bytes.data(),
                                                  static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() {
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW)
            return rc_;
        rc_ = sqlite3_step(stmt_);
        return rc_;
    }
    int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
    QByteArray Bytes(int column) const {
        const void *data = sqlite3_column_blob(stmt_, column);
        const int size = sqlite3_column_bytes(stmt_, column);
        return data ? QByteArray(static_cast<const char *>(data), size) : QByteArray();
    }
    Status Error(const char *what) const { return db_.Error(rc_, what); }

  private:
    const Database &db_;
    sqlite3_stmt *stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

int Execute(const Database &db, const char *sql) {
    return sqlite3_exec(db.db, sql, nullptr, nullptr, nullptr);
}

// One transaction; rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(const Database &db) : db_(db) {}
    ~Transaction() {
        if (active_)
            Execute(db_, "ROLLBACK");
    }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    Status Begin(bool write) {
        // A writer takes the write lock up front: a deferred transaction that
        // upgrades later can fail at once instead of waiting its turn.
        const int rc = Execute(db_, write ? "BEGIN IMMEDIATE" : "BEGIN");
        if (rc != SQLITE_OK)
            return db_.Error(rc, write ? "start writing" : "start reading");
        active_ = true;
        return Status::Ok;
    }
    Status Commit() {
        const int rc = Execute(db_, "COMMIT");
        if (rc != SQLITE_OK)
            return db_.Error(rc, "commit");
        active_ = false;
        return Succeed();
    }

  private:
    const Database &db_;
    bool active_ = false;
};

enum class Schema { Ready, Empty };

// Checks that the file is one of ours. A file without any table yet is an
// empty store; any other content is refused as damaged.
Status CheckSchema(const Database &db, Schema &schema) {
    Statement id(db, "PRAGMA application_id");
    if (id.Step() != SQLITE_ROW)
        return id.Error("read the file header");
    if (id.Int(0) == kApplicationId) {
        Statement version(db, "PRAGMA user_version");
        if (version.Step() != SQLITE_ROW)
            return version.Error("read the file header");
        if (version.Int(0) > kSchemaVersion)
            return Fail(Status::Damaged, db.file + ": written by a newer version of the store");
        // Our two tables, their unique indexes and SQLite's own counter,
        // nothing else: a trigger or view would be code someone put there.
        Statement others(db,
                         "SELECT count(*) FROM sqlite_master WHERE NOT ("
                         "(type = 'table' AND name IN ('keys', 'vals', 'sqlite_sequence')) OR "
                         "(type = 'index' AND name IN ('sqlite_autoindex_keys_1',"
                         " 'sqlite_autoindex_vals_1')))");
        if (others.Step() != SQLITE_ROW)
            return others.Error("read the schema");
        if (others.Int(0) != 0)
            return Refuse(Status::Damaged,
                          db.file + ": holds triggers, views or tables a settings store has not");
        schema = Schema::Ready;
        return Status::Ok;
    }
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    if (tables.Step() != SQLITE_ROW)
        return tables.Error("read the schema");
    if (id.Int(0) != 0 || tables.Int(0) != 0)
        return Fail(Status::Damaged, db.file + ": the file is not a settings store");
    schema = Schema::Empty;
    return Status::Ok;
}

Status CreateSchema(const Database &db) {
    static const char *const kStatements[] = {
        "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
        " name BLOB NOT NULL, fold BLOB NOT NULL, UNIQUE(parent, fold))",
        "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
        " name BLOB NOT NULL, fold BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
        " UNIQUE(key, fold))",
        "PRAGMA application_id = 1263097426",  // kApplicationId
        "PRAGMA user_version = 1",             // kSchemaVersion
    };
    static_assert(kApplicationId == 1263097426 && kSchemaVersion == 1);
    for (const char *sql : kStatements) {
        const int rc = Execute(db, sql);
        if (rc != SQLITE_OK)
            return db.Error(rc, "create the store");
    }
    return Status::Ok;
}

// Starts a transaction and checks the schema; a writer creates the schema of
// an empty file.
Status BeginOn(const Database &db, Transaction &txn, bool write, Schema &schema) {
    if (Status s = txn.Begin(write); s != Status::Ok)
        return s;
    if (Status s = CheckSchema(db, schema); s != Status::Ok)
        return s;
    if (write && schema == Schema::Empty) {
        if (Status s = CreateSchema(db); s != Status::Ok)
            return s;
        schema = Schema::Ready;
    }
    return Status::Ok;
}

// Threat model: the store's path comes from the environment (HOME,
// XDG_CONFIG_HOME, KIVZIP_USER_STORE), which su, sudo -E and the like carry
// from one user to another, and its content is a database file whose schema
// can hold code (triggers, views) and values of any size. So the file is
// used only when it is a regular file (never a link at the last component)
// owned by this user (the per-machine store: or by root) that nobody else may
// write, in a folder of the same owners that nobody else may write (no one
// can swap the file or plant a "-journal" beside it). It is opened with
// SQLite's defensive settings: no triggers or views run, the schema is not
// trusted, values and the file are capped. A store that fails a check is
// reported (Damaged or AccessDenied, logged) and left alone.
constexpr int kMaxValueBytes = 16 << 20;     // a value, a row or an SQL text
constexpr qint64 kMaxStoreBytes = 64 << 20;  // the file, read or grown

bool AllowedOwner(uid_t owner, bool machine) {
    return owner == ::geteuid() || (machine && owner == 0);
}

// Why the file (or folder) at `path` may not be trusted; empty when it may.
QString Distrust(const QString &path, bool folder, bool machine) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return path + QStringLiteral(": it is a symbolic link");
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return path + (folder ? QStringLiteral(": not a folder") : QStringLiteral(": not a file"));
    if (!AllowedOwner(st.st_uid, machine))
        return path + QStringLiteral(": it belongs to another user (uid %1)").arg(st.st_uid);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path + QStringLiteral(": other users may write to it");
    if (!folder && st.st_size > kMaxStoreBytes)
        return path + QStringLiteral(": larger than a settings store can be");
    return {};
}

// Creates the store's own folder (its parents as the umask says) and an empty
// store file in it, never through a link: 0700 and 0600 for a user's store,
// 0755 and 0644 for the per-machine one, which every user reads.
Status CreateStoreFile(const QString &file, bool machine) {
    const QString folder = QFileInfo(file).absolutePath();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    if (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!QDir().mkpath(parent) ||
            (::mkdir(nativeFolder.constData(), machine ? 0755 : 0700) != 0 && errno != EEXIST))
            return Fail(Status::AccessDenied, folder + ": the folder cannot be created");
    }
    if (const QString why = Distrust(folder, true, machine); !why.isEmpty())
        return Refuse(Status::Damaged, why);
    const int fd =
        ::open(QFile::encodeName(file).constData(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, machine ? 0644 : 0600);
    if (fd < 0 && errno != EEXIST)
        return Fail(errno == ENOSPC ? Status::DiskFull : Status::AccessDenied,
                    file + QStringLiteral(": cannot create: ") +
                        QString::fromLocal8Bit(std::strerror(errno)));
    if (fd >= 0)
        ::close(fd);
    return Status::Ok;
}

// Opens the store file; write brings a missing file into being. A connection
// that is to write (write or writable) must be able to: a file this user may
// only read is refused here, once for every caller.
Status OpenDatabase(const QString &file, bool write, bool writable, bool machine,
                    std::shared_ptr<Database> &out) {
    auto db = std::make_shared<Database>();
    db->file = file;
    struct stat there {};
    const bool exists = ::lstat(QFile::encodeName(file).constData(), &there) == 0;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW;
    QByteArray name = QFile::encodeName(file);
    if (!exists && !write) {
        // Reading a store that was never written: nothing to find.
        name = ":memory:";
        db->placeholder = true;
    } else if (!exists) {
        if (Status s = CreateStoreFile(file, machine); s != Status::Ok)
            return s;
    }
    if (!db->placeholder) {
        const QString folder = QFileInfo(file).absolutePath();
        QString why = Distrust(folder, true, machine);
        if (why.isEmpty())
            why = Distrust(file, false, machine);
        if (!why.isEmpty())
            return Refuse(Status::Damaged, why);
    }
    const int rc = sqlite3_open_v2(name.constData(), &db->db, flags, nullptr);
    if (rc != SQLITE_OK) {
        if (db->db == nullptr)
            return Fail(Status::OutOfMemory, file + ": cannot open");
        return db->Error(rc, "open");
    }
    sqlite3_extended_result_codes(db->db, 1);
    sqlite3_busy_timeout(db->db, kBusyTimeoutMs);
    // Nothing in the file runs, nothing in it may be huge.
    sqlite3_db_config(db->db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db->db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db->db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db->db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db->db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db->db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    sqlite3_limit(db->db, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
    sqlite3_limit(db->db, SQLITE_LIMIT_ATTACHED, 0);
    const QByteArray pageCap =
        "PRAGMA max_page_count = " + QByteArray::number(kMaxStoreBytes / 4096) + ";";
    for (const char *sql : {"PRAGMA trusted_schema = OFF;", "PRAGMA cell_size_check = ON;",
                            "PRAGMA mmap_size = 0;", pageCap.constData()}) {
        if (const int prc = Execute(*db, sql); prc != SQLITE_OK)
            return db->Error(prc, "configure");
    }
    if ((write || writable) && !db->placeholder && sqlite3_db_readonly(db->db, "main") == 1)
        return Fail(Status::AccessDenied, file + ": the file cannot be written");
    out = std::move(db);
    return Status::Ok;
}

// The id of the key name below parent (0: the top of the file), inside a
// transaction: Ok, NotFound or the store's failure.
Status FindChildKey(const Database &db, int64_t parent, const QByteArray &name, int64_t &id) {
    Statement find(db, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    find.Bind(1, parent).Bind(2, FoldName(name));
    const int rc = find.Step();
    if (rc == SQLITE_DONE)
        return Fail(Status::NotFound, db.file + ": no such key");
    if (rc != SQLITE_ROW)
        return find.Error("find a key");
    id = find.Int(0);
    return Status::Ok;
}

// The id of the key at names below the top of the file, inside a transaction.
Status FindKey(const Database &db, const QList<QByteArray> &names, int64_t &id) {
    id = 0;
    for (const QByteArray &name : names) {
        if (Status s = FindChildKey(db, id, name, id); s != Status::Ok)
            return s;
    }
    return Status::Ok;
}

// Checks inside a transaction that the key of a handle still exists.
Status CheckKeyAlive(const Database &db, Schema schema, int64_t id) {
    if (id == 0)
        return Status::Ok;
    if (schema == Schema::Empty)
        return Fail(Status::KeyDeleted, db.file + ": the key is gone");
    Statement find(db, "SELECT 1 FROM keys WHERE id = ?1");
    find.Bind(1, id);
    const int rc = find.Step();
    if (rc == SQLITE_DONE)
        return Fail(Status::KeyDeleted, db.file + ": the key is gone");
    return rc == SQLITE_ROW ? Status::Ok : find.Error("find a key");
}

std::optional<QList<QByteArray>> FullKeyPath(const RootPlace &place, QByteArrayView path) {
    auto prefix = SplitKeyPath(place.prefix);
    auto names = SplitKeyPath(path);
    if (!names)
        return std::nullopt;
    prefix->append(*names);
    return prefix;
}

constexpr uint32_t kWriteAccess =
    reg::kAccessSetValue | reg::kAccessCreateSubKey | reg::kAccessCreateLink;

Status OpenOrCreate(int32_t root, QByteArrayView path, uint32_t access, bool create,
                    KeyHandle &key) {
    key.Close();
    const auto place = PlaceOfRoot(root);
    if (!place)
        return Fail(Status::InvalidHandle, QStringLiteral("no such root"));
    const auto names = FullKeyPath(*place, path);
    if (!names)
        return Fail(Status::BadPath, QString::fromUtf8(path));
    // Opening the root itself for writing is the one open that may have to
    // bring a store file into being; any other missing key is simply missing.
    const bool write = create || ((access & kWriteAccess) != 0 && names->isEmpty());
    std::shared_ptr<Database> db;
    if (Status s =
            OpenDatabase(place->file, write, (access & kWriteAccess) != 0, place->machine, db);
        s != Status::Ok)
        return s;
    if (db->placeholder && !names->isEmpty())
        return Fail(Status::NotFound, place->file + ": the store does not exist");

    Transaction txn(*db);
    Schema schema;
    if (Status s = BeginOn(*db, txn, write, schema); s != Status::Ok)
        return s;
    int64_t id = 0;
    if (!create) {
        if (schema == Schema::Empty && !names->isEmpty())
            return Fail(Status::NotFound, place->file + ": no such key");
        if (Status s = FindKey(*db, *names, id); s != Status::Ok)
            return s;
    } else {
        for (const QByteArray &name : *names) {
            const Status found = FindChildKey(*db, id, name, id);
            if (found == Status::Ok)
                continue;
            if (found != Status::NotFound)
                return found;
            Statement insert(*db, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
            insert.Bind(1, id).Bind(2, name).Bind(3, FoldName(name));
            if (insert.Step() != SQLITE_DONE)
                return insert.Error("create a key");
            id = sqlite3_last_insert_rowid(db->db);
        }
    }
    if (Status s = txn.Commit(); s != Status::Ok)
        return s;
    HandleAccess::Db(key) = std::move(db);
    HandleAccess::Id(key) = id;
    HandleAccess::Access(key) = access;
    return Succeed();
}

// One call on an open key. Begin is the start every such call shares: the
// handle is open and has the rights, the transaction runs and the key still
// exists. A reader of a file without tables yet gets schema Empty: nothing is
// there. The transaction rolls back unless Commit is called.
class KeyCall {
  public:
    explicit KeyCall(const KeyHandle &key) : key_(key) {}

    Status Begin(uint32_t needed, bool write) {
        const auto &db = HandleAccess::Db(key_);
        if (!db)
            return Fail(Status::InvalidHandle, QStringLiteral("the key is not open"));
        if ((HandleAccess::Access(key_) & needed) != needed)
            return Fail(Status::AccessDenied, db->file + ": the key was not opened for this");
        txn_.emplace(*db);
        if (Status s = BeginOn(*db, *txn_, write, schema_); s != Status::Ok)
            return s;
        return CheckKeyAlive(*db, schema_, Id());
    }
    // Valid after a successful Begin.
    const Database &Db() const { return *HandleAccess::Db(key_); }
    int64_t Id() const { return HandleAccess::Id(key_); }
    Schema StoreSchema() const { return schema_; }
    Status Commit() { return txn_->Commit(); }

  private:
    const KeyHandle &key_;
    std::optional<Transaction> txn_;
    Schema schema_ = Schema::Empty;
};

Status EnumName(const KeyHandle &key, const char *sql, uint32_t needed, uint32_t index,
                qsizetype maxNameBytes, QByteArray &name) {
    name.clear();
    KeyCall call(key);
    if (Status s = call.Begin(needed, false); s != Status::Ok)
        return s;
    const Database &db = call.Db();
    if (call.StoreSchema() == Schema::Empty)
        return Fail(Status::NoMoreItems, {});
    Statement find(db, sql);
    find.Bind(1, call.Id()).Bind(2, static_cast<int64_t>(index));
    const int rc = find.Step();
    if (rc == SQLITE_DONE)
        return Fail(Status::NoMoreItems, {});
    if (rc != SQLITE_ROW)
        return find.Error("list names");
    const QByteArray found = find.Bytes(0);
    if (Status s = call.Commit(); s != Status::Ok)
        return s;
    if (found.size() > maxNameBytes)
        return Fail(Status::MoreData, {});
    name = found;
    return Succeed();
}

}  // namespace

QString StatusText(Status status) {
    switch (status) {
#define KIV_SETTINGS_STATUS_TEXT(name, number, text) \
    case Status::name:                               \
        return QStringLiteral(text);
        KIV_SETTINGS_STATUS_TABLE(KIV_SETTINGS_STATUS_TEXT)
#undef KIV_SETTINGS_STATUS_TEXT
    }
    return QStringLiteral("Unknown settings store status %1").arg(static_cast<int32_t>(status));
}

QString LastErrorDetail() {
    return t_lastDetail;
}

QString StoreFile(int32_t root) {
    const auto place = PlaceOfRoot(root);
    return place ? place->file : QString();
}

KeyHandle::~KeyHandle() = default;

void KeyHandle::Close() {
    db_.reset();
    id_ = 0;
    access_ = 0;
}

Status OpenKey(int32_t root, QByteArrayView path, uint32_t access, KeyHandle &key) {
    return OpenOrCreate(root, path, access, false, key);
}

Status CreateKey(int32_t root, QByteArrayView path, uint32_t access, KeyHandle &key) {
    return OpenOrCreate(root, path, access, true, key);
}

Status DeleteKey(int32_t root, QByteArrayView path) {
    const auto place = PlaceOfRoot(root);
    if (!place)
        return Fail(Status::InvalidHandle, QStringLiteral("no such root"));
    const auto own = SplitKeyPath(path);
    if (!own)
        return Fail(Status::BadPath, QString::fromUtf8(path));
    if (own->isEmpty())
        return Fail(Status::InvalidParameter, QStringLiteral("a root stays"));
    if (!QFileInfo::exists(place->file))
        return Fail(Status::NotFound, place->file + ": the store does not exist");
    const auto names = FullKeyPath(*place, path);
    std::shared_ptr<Database> db;
    if (Status s = OpenDatabase(place->file, true, true, place->machine, db); s != Status::Ok)
        return s;
    Transaction txn(*db);
    Schema schema;
    if (Status s = BeginOn(*db, txn, true, schema); s != Status::Ok)
        return s;
    int64_t id = 0;
    if (Status s = FindKey(*db, *names, id); s != Status::Ok)
        return s;
    Statement children(*db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
    children.Bind(1, id);
    const int rc = children.Step();
    if (rc == SQLITE_ROW)
        return Fail(Status::HasSubKeys, db->file + ": the key has subkeys");
    if (rc != SQLITE_DONE)
        return children.Error("list subkeys");
    Statement values(*db, "DELETE FROM vals WHERE key = ?1");
    values.Bind(1, id);
    if (values.Step() != SQLITE_DONE)
        return values.Error("delete values");
    Statement self(*db, "DELETE FROM keys WHERE id = ?1");
    self.Bind(1, id);
    if (self.Step() != SQLITE_DONE)
        return self.Error("delete a key");
    return txn.Commit();
}

Status QueryValue(const KeyHandle &key, QByteArrayView name, uint32_t &type, std::span<char> data,
                  uint32_t &byteCount) {
    KeyCall call(key);
    if (Status s = call.Begin(reg::kAccessQueryValue, false); s != Status::Ok)
        return s;
    const Database &db = call.Db();
    if (call.StoreSchema() == Schema::Empty)
        return Fail(Status::NotFound, db.file + ": no such value");
    Statement find(db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
    find.Bind(1, call.Id()).Bind(2, FoldName(name));
    const int rc = find.Step();
    if (rc == SQLITE_DONE)
        return Fail(Status::NotFound, db.file + ": no such value");
    if (rc != SQLITE_ROW)
        return find.Error("read a value");
    const QByteArray stored = find.Bytes(1);
    type = static_cast<uint32_t>(find.Int(0));
    byteCount = static_cast<uint32_t>(stored.size());
    if (Status s = call.Commit(); s != Status::Ok)
        return s;
    if (static_cast<size_t>(stored.size()) > data.size())
        return Fail(Status::MoreData, {});
    if (!stored.isEmpty())
        std::memcpy(data.data(), stored.constData(), stored.size());
    return Succeed();
}

Status SetValue(const KeyHandle &key, QByteArrayView name, uint32_t type, QByteArrayView data) {
    KeyCall call(key);
    if (Status s = call.Begin(reg::kAccessSetValue, true); s != Status::Ok)
        return s;
    const Database &db = call.Db();
    // A value that already holds this type and data is left alone: a commit
    // that changed no page writes no journal and waits for no disk flush
    // (the control rewrites its remembered options each time it closes).
    Statement same(db,
                   "SELECT 1 FROM vals WHERE key = ?1 AND fold = ?2 AND type = ?3 AND data = ?4");
    same.Bind(1, call.Id())
        .Bind(2, FoldName(name))
        .Bind(3, static_cast<int64_t>(type))
        .Bind(4, data);
    const int found = same.Step();
    if (found == SQLITE_ROW)
        return call.Commit();
    if (found != SQLITE_DONE)
        return same.Error("read a value");
    // An existing value keeps its name's case and its place in the order.
    Statement upsert(db,
                     "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                     " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type,"
                     " data = excluded.data");
    upsert.Bind(1, call.Id())
        .Bind(2, name)
        .Bind(3, FoldName(name))
        .Bind(4, static_cast<int64_t>(type))
        .Bind(5, data);
    if (upsert.Step() != SQLITE_DONE)
        return upsert.Error("write a value");
    return call.Commit();
}

Status DeleteValue(const KeyHandle &key, QByteArrayView name) {
    KeyCall call(key);
    if (Status s = call.Begin(reg::kAccessSetValue, true); s != Status::Ok)
        return s;
    const Database &db = call.Db();
    Statement remove(db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
    remove.Bind(1, call.Id()).Bind(2, FoldName(name));
    if (remove.Step() != SQLITE_DONE)
        return remove.Error("delete a value");
    if (sqlite3_changes(db.db) == 0)
        return Fail(Status::NotFound, db.file + ": no such value");
    return call.Commit();
}

Status QueryKeyInfo(const KeyHandle &key, KeyInfo &info) {
    info = {};
    KeyCall call(key);
    if (Status s = call.Begin(reg::kAccessQueryValue, false); s != Status::Ok)
        return s;
    const Database &db = call.Db();
    if (call.StoreSchema() == Schema::Empty)
        return Succeed();
    Statement keys(db,
                   "SELECT count(*), coalesce(max(length(name)), 0) FROM keys WHERE parent = ?1");
    keys.Bind(1, call.Id());
    if (keys.Step() != SQLITE_ROW)
        return keys.Error("count subkeys");
    Statement vals(db,
                   "SELECT count(*), coalesce(max(length(name)), 0),"
                   " coalesce(max(length(data)), 0) FROM vals WHERE key = ?1");
    vals.Bind(1, call.Id());
    if (vals.Step() != SQLITE_ROW)
        return vals.Error("count values");
    info.subKeyCount = static_cast<uint32_t>(keys.Int(0));
    info.longestSubKeyName = static_cast<uint32_t>(keys.Int(1));
    info.valueCount = static_cast<uint32_t>(vals.Int(0));
    info.longestValueName = static_cast<uint32_t>(vals.Int(1));
    info.longestValueData = static_cast<uint32_t>(vals.Int(2));
    return call.Commit();
}

Status EnumValueName(const KeyHandle &key, uint32_t index, qsizetype maxNameBytes,
                     QByteArray &name) {
    return EnumName(key, "SELECT name FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                    reg::kAccessQueryValue, index, maxNameBytes, name);
}

Status EnumSubKeyName(const KeyHandle &key, uint32_t index, qsizetype maxNameBytes,
                      QByteArray &name) {
    return EnumName(key, "SELECT name FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                    reg::kAccessEnumerateSubKeys, index, maxNameBytes, name);
}

}  // namespace kiv::settings
