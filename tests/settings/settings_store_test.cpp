// The settings store on its own: keys, names, values, order, sizing, and what
// happens with files that are missing, damaged or not ours.
#include <QFile>
#include <filesystem>

#include "settings_fixture.h"

namespace {

using namespace settingstest;
namespace store = kiv::settings;
using store::Status;
using namespace kiv::reg;

// The helpers here keep the tests short: Create hands out a handle with full access, and the two
// listing helpers turn the index-based enumeration into a vector that can be compared in one step.
class SettingsStoreTest : public SettingsTest {
  protected:
    // A failure is recorded without stopping the test, and the handle comes back as CreateKey left
    // it. An existing key is opened rather than refused, so calling this twice with one path gives
    // two handles to the same key.
    store::KeyHandle Create(int32_t root, const QByteArray &path, uint32_t access = kAccessAll) {
        store::KeyHandle key;
        EXPECT_EQ(store::CreateKey(root, path, access, key), Status::Ok)
            << store::LastErrorDetail().toStdString();
        return key;
    }
    // Walks the indexes from 0 until a call returns something other than Ok. An error such as
    // AccessDenied therefore ends the list just as NoMoreItems does, so the handle needs the right
    // to enumerate or the result is merely empty.
    static std::vector<QByteArray> SubKeys(const store::KeyHandle &key) {
        std::vector<QByteArray> names;
        QByteArray name;
        for (uint32_t i = 0; store::EnumSubKeyName(key, i, kMaxKeyNameBytes, name) == Status::Ok;
             ++i)
            names.push_back(name);
        return names;
    }
    // Works like SubKeys, with a limit of 1000 bytes for a name. A longer name would give MoreData
    // and cut the list short there, so tests using this must keep their value names below that.
    static std::vector<QByteArray> ValueNames(const store::KeyHandle &key) {
        std::vector<QByteArray> names;
        QByteArray name;
        for (uint32_t i = 0; store::EnumValueName(key, i, 1000, name) == Status::Ok; ++i)
            names.push_back(name);
        return names;
    }
};

TEST_F(SettingsStoreTest, NamesIgnoreCaseAndKeepTheCaseOfCreation) {
    Create(kCurrentUser, "Software\\Acme\\Tool");
    Create(kCurrentUser, "SOFTWARE\\ACME\\Other");   // no second "Acme"
    Create(kCurrentUser, "software\\\xC3\x84rger");  // "Ärger"
    store::KeyHandle key;
    EXPECT_EQ(store::OpenKey(kCurrentUser, "software\\acme\\TOOL", kAccessQueryValue, key),
              Status::Ok);
    EXPECT_EQ(store::OpenKey(kCurrentUser, "Software\\\xC3\xA4RGER", kAccessQueryValue, key),
              Status::Ok);  // "äRGER": case is folded beyond ASCII too

    store::KeyHandle software = Create(kCurrentUser, "software", kAccessAll);
    // Creating "SOFTWARE\\ACME\\Other" reused both existing keys, so "Acme" is listed once, in its
    // first spelling.
    EXPECT_EQ(SubKeys(software), (std::vector<QByteArray>{"Acme", "\xC3\x84rger"}));
    store::KeyHandle acme = Create(kCurrentUser, "Software\\Acme");
    EXPECT_EQ(SubKeys(acme), (std::vector<QByteArray>{"Tool", "Other"}));

    // The explicit length 4 keeps the terminating NUL in the data; a QByteArray built from the
    // bare literal would stop before it.
    ASSERT_EQ(store::SetValue(acme, "Colour", kTypeString, QByteArray("red\0", 4)), Status::Ok);
    ASSERT_EQ(store::SetValue(acme, "COLOUR", kTypeDword, Dword(7)), Status::Ok);
    // The write to "COLOUR" replaced the type and data of the existing value, but the name keeps
    // the spelling it was first stored with.
    EXPECT_EQ(ValueNames(acme), std::vector<QByteArray>{"Colour"});
    EXPECT_EQ(Stored(kCurrentUser, "software\\acme", "colour"),
              (StoredValue{kTypeDword, Dword(7)}));
}

TEST_F(SettingsStoreTest, EnumerationFollowsCreationOrderAndHoldsDirectChildrenOnly) {
    store::KeyHandle top = Create(kCurrentUser, "Order");
    // Creating "c\\deeper" also creates "c" on the way. Only "c" is a direct child of "Order", so
    // the listing has four names and "deeper" is not among them.
    for (const char *name : {"b", "a", "c\\deeper", "B2"})
        Create(kCurrentUser, QByteArray("Order\\") + name);
    EXPECT_EQ(SubKeys(top), (std::vector<QByteArray>{"b", "a", "c", "B2"}));

    // The empty name is a value of its own and takes a place in the order like the others.
    for (const char *name : {"z", "", "m", "a"})
        ASSERT_EQ(store::SetValue(top, name, kTypeBinary, "x"), Status::Ok);
    ASSERT_EQ(store::SetValue(top, "Z", kTypeBinary, "rewritten"), Status::Ok);  // keeps its place
    ASSERT_EQ(store::DeleteValue(top, "m"), Status::Ok);
    EXPECT_EQ(ValueNames(top), (std::vector<QByteArray>{"z", "", "a"}));
    EXPECT_EQ(store::DeleteValue(top, "m"), Status::NotFound);

    QByteArray name = "left over";
    // After "m" is deleted three values remain, at indexes 0 to 2, so 3 is the first index past
    // the end.
    EXPECT_EQ(store::EnumValueName(top, 3, 100, name), Status::NoMoreItems);
    EXPECT_EQ(store::EnumValueName(top, 0, 0, name), Status::MoreData);  // "z" needs 1 byte
    EXPECT_TRUE(name.isEmpty());

    store::KeyInfo info;
    ASSERT_EQ(store::QueryKeyInfo(top, info), Status::Ok);
    // The children are "b", "a", "c" and "B2", which makes 4 with a longest name of 2 bytes;
    // "deeper" with its 6 bytes does not count. The longest data is "rewritten", 9 bytes, which
    // shows that the new data of "z" is measured and not the old "x".
    EXPECT_EQ(info.subKeyCount, 4u);
    EXPECT_EQ(info.longestSubKeyName, 2u);
    EXPECT_EQ(info.valueCount, 3u);
    EXPECT_EQ(info.longestValueName, 1u);
    EXPECT_EQ(info.longestValueData, 9u);
}

TEST_F(SettingsStoreTest, RewritingTheSameValueLeavesTheFileAlone) {
    store::KeyHandle key = Create(kCurrentUser, "Same");
    ASSERT_EQ(store::SetValue(key, "n", kTypeDword, Dword(1)), Status::Ok);
    ASSERT_EQ(store::SetValue(key, "e", kTypeBinary, QByteArray()), Status::Ok);
    // The database's change counter (bytes 24 to 27) moves with every write.
    const QString file = store::StoreFile(kCurrentUser);
    // Reads the file directly, past the store: the first 28 bytes, of which mid(24) leaves the
    // four of the counter.
    auto counter = [&] {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.read(28).mid(24);
    };
    const QByteArray before = counter();
    // "N" finds the value stored as "n", and type and bytes are equal, so nothing may be written.
    // The empty value on the next line covers the case where there are no bytes to compare.
    ASSERT_EQ(store::SetValue(key, "N", kTypeDword, Dword(1)), Status::Ok);
    ASSERT_EQ(store::SetValue(key, "e", kTypeBinary, QByteArray()), Status::Ok);
    EXPECT_EQ(counter(), before);
    // Another type with the same bytes, and other bytes, are written.
    ASSERT_EQ(store::SetValue(key, "n", kTypeBinary, Dword(1)), Status::Ok);
    EXPECT_EQ(Stored(kCurrentUser, "Same", "n"), (StoredValue{kTypeBinary, Dword(1)}));
    ASSERT_EQ(store::SetValue(key, "e", kTypeBinary, "x"), Status::Ok);
    EXPECT_EQ(Stored(kCurrentUser, "Same", "e"), (StoredValue{kTypeBinary, "x"}));
    EXPECT_NE(counter(), before);
    // Replacing the type or the data neither moves a value nor adds a second one.
    EXPECT_EQ(ValueNames(key), (std::vector<QByteArray>{"n", "e"}));
}

TEST_F(SettingsStoreTest, SizingQueryReportsMoreDataWithTypeAndSize) {
    store::KeyHandle key = Create(kCurrentUser, "Sizes");
    ASSERT_EQ(store::SetValue(key, "text", kTypeString, QByteArray("abc\0", 4)), Status::Ok);
    ASSERT_EQ(store::SetValue(key, "empty", kTypeBinary, QByteArray()), Status::Ok);

    // Both start at 99 so that the checks below prove the call filled them in, even though it does
    // not return Ok.
    uint32_t type = 99, size = 99;
    // Comparing with the bare number pins the numeric value of the status, which equals
    // ERROR_MORE_DATA in Win32; the enumerator alone would not notice a renumbering.
    EXPECT_EQ(static_cast<int>(store::QueryValue(key, "text", type, {}, size)), 234);
    EXPECT_EQ(type, static_cast<uint32_t>(kTypeString));
    EXPECT_EQ(size, 4u);
    // The stored text takes 4 bytes with its NUL, so 3 is one too few and 4 is the smallest buffer
    // that succeeds.
    char small[3];
    EXPECT_EQ(store::QueryValue(key, "text", type, small, size), Status::MoreData);
    char exact[4];
    EXPECT_EQ(store::QueryValue(key, "text", type, exact, size), Status::Ok);
    EXPECT_EQ(QByteArray(exact, 4), QByteArray("abc\0", 4));

    // A value without data needs no room, so even the sizing query returns Ok here, with size 0.
    EXPECT_EQ(store::QueryValue(key, "empty", type, {}, size), Status::Ok);
    EXPECT_EQ(type, static_cast<uint32_t>(kTypeBinary));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(store::QueryValue(key, "missing", type, {}, size), Status::NotFound);
}

TEST_F(SettingsStoreTest, RootsLiveInTheirFilesAndReadsCreateNothing) {
    store::KeyHandle key;
    // With no file yet, a named key is NotFound, while the empty path, the root itself, opens.
    // Neither call may create the file, which the exists checks below verify.
    EXPECT_EQ(store::OpenKey(kCurrentUser, "Software", kAccessQueryValue, key), Status::NotFound);
    // The top of a store that was never written opens, and is empty.
    ASSERT_EQ(store::OpenKey(kLocalMachine, "", kAccessQueryValue | kAccessEnumerateSubKeys, key),
              Status::Ok);
    QByteArray name;
    EXPECT_EQ(store::EnumSubKeyName(key, 0, 255, name), Status::NoMoreItems);
    EXPECT_FALSE(std::filesystem::exists(userStore_));
    EXPECT_FALSE(std::filesystem::exists(machineStore_));

    // Keys under kClassesRoot land in the current user's store below "Software\\Classes", so the
    // same key is found through kCurrentUser and the machine's file is still not created.
    Create(kClassesRoot, ".kiv");
    EXPECT_EQ(store::OpenKey(kCurrentUser, "Software\\Classes\\.KIV", kAccessQueryValue, key),
              Status::Ok);
    EXPECT_FALSE(std::filesystem::exists(machineStore_));
    Create(kLocalMachine, "SOFTWARE\\Machine");
    EXPECT_EQ(store::OpenKey(kCurrentUser, "SOFTWARE\\Machine", kAccessQueryValue, key),
              Status::NotFound);
    EXPECT_EQ(store::StoreFile(kLocalMachine), QString::fromStdString(machineStore_.string()));

    // None of these numbers is an accepted root. The cast is needed because the root is a signed
    // 32-bit number and 0x80000003 does not fit as a positive one.
    for (int32_t root : {0, static_cast<int32_t>(0x80000003u), 12345})
        EXPECT_EQ(store::CreateKey(root, "x", kAccessAll, key), Status::InvalidHandle) << root;
}

TEST_F(SettingsStoreTest, MalformedPathsAreRefused) {
    store::KeyHandle key;
    // The limit holds for one component, not for the whole path: "Long\\" plus this name is
    // accepted although the path is longer than the limit, and one more 'n' in the component is
    // refused.
    const QByteArray longest(kMaxKeyNameBytes, 'n');
    // One trailing separator is tolerated, unlike a leading or a doubled one.
    EXPECT_EQ(store::CreateKey(kCurrentUser, "Trailing\\", kAccessAll, key), Status::Ok);
    EXPECT_EQ(store::CreateKey(kCurrentUser, "Long\\" + longest, kAccessAll, key), Status::Ok);
    // The length 8 carries the NUL and the text after it into the path. Without it the array would
    // end at "Nul", which is a valid name.
    for (const QByteArray &path :
         {QByteArray("\\Leading"), QByteArray("Double\\\\Sep"),
          QByteArray("Long\\") + longest + 'n', QByteArray("Nul\0Byte", 8)}) {
        EXPECT_EQ(store::CreateKey(kCurrentUser, path, kAccessAll, key), Status::BadPath)
            << path.toStdString();
        // OpenKey must give the same verdict as CreateKey, and not NotFound, for a path that could
        // never exist.
        EXPECT_EQ(store::OpenKey(kCurrentUser, path, kAccessQueryValue, key), Status::BadPath);
    }
}

TEST_F(SettingsStoreTest, DeletingKeys) {
    store::KeyHandle parent = Create(kCurrentUser, "Del\\Child");
    store::KeyHandle child = Create(kCurrentUser, "Del\\Child");
    ASSERT_EQ(store::SetValue(child, "v", kTypeDword, Dword(1)), Status::Ok);

    // Deletion does not descend: a key that still has a child is refused, and the empty path, the
    // root itself, cannot be deleted at all.
    EXPECT_EQ(store::DeleteKey(kCurrentUser, "Del"), Status::HasSubKeys);
    EXPECT_EQ(store::DeleteKey(kCurrentUser, ""), Status::InvalidParameter);
    EXPECT_EQ(store::DeleteKey(kCurrentUser, "Del\\Nobody"), Status::NotFound);
    EXPECT_EQ(store::DeleteKey(kLocalMachine, "Del"), Status::NotFound);  // no file yet
    // Works in another spelling and while handles to the key are still open; those handles are
    // what the next checks look at.
    ASSERT_EQ(store::DeleteKey(kCurrentUser, "DEL\\child"), Status::Ok);

    // A handle to a deleted key stays invalid, even once the name is back.
    uint32_t type, size;
    EXPECT_EQ(store::QueryValue(child, "v", type, {}, size), Status::KeyDeleted);
    // This makes a new key under the old path. If the old handle found its key by name, the write
    // below would end up in the new key, and the last check would see it.
    Create(kCurrentUser, "Del\\Child");
    EXPECT_EQ(store::SetValue(child, "v", kTypeDword, Dword(2)), Status::KeyDeleted);
    EXPECT_FALSE(Stored(kCurrentUser, "Del\\Child", "v").has_value());
}

TEST_F(SettingsStoreTest, HandlesOnlyDoWhatTheyWereOpenedFor) {
    Create(kCurrentUser, "Rights\\Sub");
    store::KeyHandle reader;
    // With the query right alone, both writing and listing subkeys are refused, even though "Sub"
    // is there to be listed.
    ASSERT_EQ(store::OpenKey(kCurrentUser, "Rights", kAccessQueryValue, reader), Status::Ok);
    EXPECT_EQ(store::SetValue(reader, "v", kTypeBinary, "x"), Status::AccessDenied);
    QByteArray name;
    EXPECT_EQ(store::EnumSubKeyName(reader, 0, 255, name), Status::AccessDenied);
    // A handle that was never opened refers to no key and gives InvalidHandle, not NotFound.
    store::KeyHandle closed;
    uint32_t type, size;
    EXPECT_EQ(store::QueryValue(closed, "v", type, {}, size), Status::InvalidHandle);
}

// Files that are not a healthy store of ours give Damaged and are never
// written into.
TEST_F(SettingsStoreTest, DamagedOrForeignFilesAreReportedNotUsed) {
    std::filesystem::create_directories(userStore_.parent_path());
    kivtest::WriteFile(userStore_, std::string(3000, 'G'));
    store::KeyHandle key;
    EXPECT_EQ(store::OpenKey(kCurrentUser, "Software", kAccessQueryValue, key), Status::Damaged);
    EXPECT_EQ(store::CreateKey(kCurrentUser, "Software", kAccessAll, key), Status::Damaged);
    EXPECT_NE(store::LastErrorDetail().indexOf(QString::fromStdString(userStore_.string())), -1);
    EXPECT_EQ(kivtest::ReadFile(userStore_), std::string(3000, 'G'));

    // A database of another program, made by an independent writer.
    std::filesystem::create_directories(machineStore_.parent_path());
    // This is a sound SQLite database that merely has the wrong table, so the store has to look
    // beyond the file format to refuse it.
    ASSERT_EQ(kivtest::RunPython("import sqlite3, sys\n"
                                 "c = sqlite3.connect(sys.argv[1]); c.execute('create table "
                                 "notes(t)'); c.commit()\n",
                                 {machineStore_.string()})
                  .exitCode,
              0);
    EXPECT_EQ(store::CreateKey(kLocalMachine, "Software", kAccessAll, key), Status::Damaged);
    // Lists the tables through a separate connection. Finding only "notes" shows that CreateKey
    // added none of its own before it gave up.
    const auto tables = kivtest::RunPython(
        "import sqlite3, sys\n"
        "print(sorted(r[0] for r in sqlite3.connect(sys.argv[1]).execute("
        "\"select name from sqlite_master where type='table'\")))\n",
        {machineStore_.string()});
    EXPECT_EQ(tables.output, "['notes']\n");
}

TEST_F(SettingsStoreTest, CorruptPagesGiveErrorsNotCrashes) {
    store::KeyHandle key = Create(kCurrentUser, "Many");
    // 200 values of 100 bytes make at least 20,000 bytes of data, enough to spread over several
    // pages and pass the size check below.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(store::SetValue(key, "value" + QByteArray::number(i), kTypeBinary,
                                  QByteArray(100, 'd')),
                  Status::Ok);
    key.Close();
    // Scribble over everything after the file header.
    std::string bytes = kivtest::ReadFile(userStore_);
    ASSERT_GT(bytes.size(), 8192u);
    // Starts at 100 because a SQLite file begins with a 100-byte header. With that intact the file
    // still looks like a database, and the damage shows only once its pages are read. The pattern
    // is the same on each run; index 100, for example, gives 791900 % 251 = 246.
    for (size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
    kivtest::WriteFile(userStore_, bytes);

    EXPECT_NE(store::OpenKey(kCurrentUser, "Many", kAccessQueryValue, key), Status::Ok);
    EXPECT_NE(store::CreateKey(kCurrentUser, "Many\\More", kAccessAll, key), Status::Ok);
}

TEST_F(SettingsStoreTest, AnEmptyFileIsAnEmptyStore) {
    std::filesystem::create_directories(userStore_.parent_path());
    // SQLite takes a file of zero bytes for a new, empty database, so this is no damage, unlike
    // the file full of 'G', and Create can set up the store in it.
    kivtest::WriteFile(userStore_, "");
    store::KeyHandle key;
    EXPECT_EQ(store::OpenKey(kCurrentUser, "A", kAccessQueryValue, key), Status::NotFound);
    store::KeyHandle created = Create(kCurrentUser, "A");
    EXPECT_EQ(store::SetValue(created, "", kTypeString, QByteArray("x\0", 2)), Status::Ok);
    EXPECT_EQ(Stored(kCurrentUser, "a", ""), (StoredValue{kTypeString, QByteArray("x\0", 2)}));
}

}  // namespace
