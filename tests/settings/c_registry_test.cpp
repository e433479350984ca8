// cRegistry: the read and write rules, enumerations, associations, and its
// errors with their numbers, source and descriptions.
#include "platform/c_registry.h"

#include <QVariant>
#include <functional>

#include "runtime/kiv_error.h"
#include "settings_fixture.h"

namespace {

using namespace settingstest;
using namespace kiv::reg;

const QByteArray kKey = "Software\\Test\\Values";

QVariant Short(short v) {
    return QVariant::fromValue<short>(v);
}
QByteArray Bytes(const char *text, int size) {
    return QByteArray(text, size);
}

cRegistry At(int32_t root, const QString &section, const QString &value = QString()) {
    cRegistry r;
    r.setClassKey(root);
    r.setSectionKey(section);
    r.setValueKey(value);
    return r;
}

// Runs f and returns the error it raised; fails the test when none was.
template <typename F>
kiv::KivError Raised(F &&f) {
    try {
        f();
    } catch (const kiv::KivError &e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return kiv::KivError(0, {}, {});
}

// --- writing -----------------------------------------------------------------

struct WriteCase {
    const char *name;
    int32_t valueType;
    QVariant value;
    std::optional<StoredValue> stored;  // nothing: the write raises 0x800469A9
};

// Test names already say which case runs.
void PrintTo(const WriteCase &c, std::ostream *os) {
    *os << c.name;
}

class RegistryWriteTest : public SettingsTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(RegistryWriteTest, StoresByTypeRules) {
    const WriteCase &c = GetParam();
    cRegistry r = At(kCurrentUser, kKey, "v");
    r.setValueType(c.valueType);
    if (c.stored) {
        r.setValue(c.value);
        EXPECT_EQ(Stored(kCurrentUser, kKey, "v"), c.stored);
        EXPECT_EQ(r.ValueType(), c.valueType);  // a write never changes it
    } else {
        const kiv::KivError e = Raised([&] { r.setValue(c.value); });
        EXPECT_EQ(e.Number(), cRegistry::kErrSetValue);
        EXPECT_EQ(e.Number(), -2147194455);
        EXPECT_FALSE(Stored(kCurrentUser, kKey, "v").has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryWriteTest,
    ::testing::Values(
        WriteCase{"TextAbc", kTypeString, "abc", StoredValue{kTypeString, Bytes("abc\0", 4)}},
        WriteCase{"TextEmpty", kTypeString, QVariant(), StoredValue{kTypeString, Bytes("\0", 1)}},
        WriteCase{"TextFromInt", kTypeString, -1234, StoredValue{kTypeString, Bytes("-1234\0", 6)}},
        WriteCase{"TextFromShort", kTypeExpandString, Short(7),
                  StoredValue{kTypeString, Bytes("7\0", 2)}},
        WriteCase{"TextUtf8", kTypeString, QStringLiteral(u"\u00e9"),
                  StoredValue{kTypeString, Bytes("\xC3\xA9\0", 3)}},
        WriteCase{"ExpandTemp", kTypeString, "%TEMP%\\a",
                  StoredValue{kTypeExpandString, Bytes("%TEMP%\\a\0", 9)}},
        WriteCase{"ExpandShortName", kTypeString, "%a%",
                  StoredValue{kTypeExpandString, Bytes("%a%\0", 4)}},
        WriteCase{"ExpandFarApart", kTypeString, "50% of 80%",
                  StoredValue{kTypeExpandString, Bytes("50% of 80%\0", 11)}},
        WriteCase{"PlainOnePercent", kTypeExpandString, "100%",
                  StoredValue{kTypeString, Bytes("100%\0", 5)}},
        WriteCase{"PlainAdjacentPercents", kTypeExpandString, "%%",
                  StoredValue{kTypeString, Bytes("%%\0", 3)}},
        WriteCase{"ExpandThreePercents", kTypeString, "%%%",
                  StoredValue{kTypeExpandString, Bytes("%%%\0", 4)}},
        WriteCase{"BinaryTenBytes", kTypeBinary, Bytes("\0\1\2\3\4\5\6\7\x08\xff", 10),
                  StoredValue{kTypeBinary, Bytes("\0\1\2\3\4\5\6\7\x08\xff", 10)}},
        WriteCase{"BinaryEmpty", kTypeBinary, QByteArray(), StoredValue{kTypeBinary, {}}},
        WriteCase{"DwordShortOne", kTypeDword, Short(1), StoredValue{kTypeDword, Dword(1)}},
        WriteCase{"DwordShortNegative", kTypeDword, Short(-2), StoredValue{kTypeDword, Dword(-2)}},
        WriteCase{"DwordInt", kTypeDword, 0x01020304, StoredValue{kTypeDword, Dword(0x01020304)}},
        WriteCase{"BigEndianStoredLittle", kTypeDwordBigEndian, 258,
                  StoredValue{kTypeDword, Dword(258)}},
        // A value that is no integer cannot be stored as a number; the
        // write fails visibly instead of doing nothing.
        WriteCase{"DwordTextFails", kTypeDword, "1", std::nullopt},
        WriteCase{"DwordEmptyFails", kTypeDword, QVariant(), std::nullopt},
        WriteCase{"DwordBytesFails", kTypeDwordBigEndian, QByteArray("\1\0\0\0", 4), std::nullopt},
        WriteCase{"MultiStringFails", kTypeMultiString, "a", std::nullopt},
        WriteCase{"NoneFails", kTypeNone, "a", std::nullopt},
        WriteCase{"LinkFails", kTypeLink, "a", std::nullopt},
        WriteCase{"UnknownTypeFails", 11, 1, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsTest, BinaryWriteOfNoBytesRaises26001) {
    cRegistry r = At(kCurrentUser, kKey, "bin");
    r.setValueType(kTypeBinary);
    const kiv::KivError e = Raised([&] { r.setValue("text"); });
    EXPECT_EQ(e.Number(), 26001);
    EXPECT_EQ(e.Source(), "Kiv_ZipControl.cRegistry");
    EXPECT_FALSE(Stored(kCurrentUser, kKey, "bin").has_value());
}

// --- reading -----------------------------------------------------------------

struct ReadCase {
    const char *name;
    StoredValue stored;
    QVariant expected;
};

// Test names already say which case runs.
void PrintTo(const ReadCase &c, std::ostream *os) {
    *os << c.name;
}

class RegistryReadTest : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {
  protected:
    ScopedEnv var_{"KIVTEST_SETTINGS_DIR", "/opt/kiv"};
};

TEST_P(RegistryReadTest, ReadsByStoredType) {
    const ReadCase &c = GetParam();
    Put(kLocalMachine, kKey, "v", c.stored.type, c.stored.data);
    cRegistry r = At(kLocalMachine, kKey, "V");
    r.setValueType(kTypeBinary);
    r.setDefault("default");
    const QVariant got = r.Value();
    EXPECT_EQ(got.typeId(), c.expected.typeId());
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(r.ValueType(), static_cast<int32_t>(c.stored.type));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryReadTest,
    ::testing::Values(
        ReadCase{"Text", {kTypeString, Bytes("abc\0", 4)}, QString("abc")},
        ReadCase{"TextUtf8",
                 {kTypeString, Bytes("\xC3\xA9t\xC3\xA9\0", 6)},
                 QStringLiteral(u"\u00e9t\u00e9")},
        ReadCase{"TextOfNoBytes", {kTypeString, {}}, QString()},
        ReadCase{"MultiString",
                 {kTypeMultiString, Bytes("a\0b\0\0", 5)},
                 QString::fromUtf8("a\0b\0", 4)},
        ReadCase{"Expand",
                 {kTypeExpandString, Bytes("%KIVTEST_SETTINGS_DIR%\\bin\0", 27)},
                 QString("/opt/kiv\\bin")},
        ReadCase{"ExpandUnknownKept",
                 {kTypeExpandString, Bytes("%KIVTEST_NOT_SET_ANYWHERE% 5%\0", 30)},
                 QString("%KIVTEST_NOT_SET_ANYWHERE% 5%")},
        ReadCase{"Dword", {kTypeDword, Dword(-5)}, QVariant(-5)},
        ReadCase{"DwordShortData", {kTypeDword, Bytes("\x05\x01", 2)}, QVariant(0x105)},
        ReadCase{"DwordLongDataIsZero", {kTypeDword, Bytes("\1\0\0\0\0\0", 6)}, QVariant(0)},
        ReadCase{"BigEndian", {kTypeDwordBigEndian, Bytes("\0\0\1\2", 4)}, QVariant(258)},
        ReadCase{"Binary",
                 {kTypeBinary, Bytes("\0\1\2\3\4\5\6\7\x08\xff", 10)},
                 Bytes("\0\1\2\3\4\5\6\7\x08\xff", 10)},
        ReadCase{"NoneAsBytes", {kTypeNone, Bytes("z", 1)}, QByteArray("z")},
        ReadCase{"LinkAsBytes", {kTypeLink, Bytes("l\0", 2)}, Bytes("l\0", 2)},
        ReadCase{"TypeElevenAsBytes", {11, Bytes("\1\2", 2)}, Bytes("\1\2", 2)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsTest, MissingValuesReadAsDefaultAndKeepValueType) {
    Put(kCurrentUser, kKey, "other", kTypeDword, Dword(1));
    for (const QString &section : {QString(kKey), QStringLiteral("Software\\Nowhere")}) {
        cRegistry r = At(kCurrentUser, section, "missing");
        r.setValueType(kTypeExpandString);
        EXPECT_FALSE(r.Value().isValid());
        EXPECT_EQ(r.ValueType(), kTypeExpandString);
        r.setDefault(Short(5));
        const QVariant v = r.Value();
        EXPECT_EQ(v.typeId(), QMetaType::Short);
        EXPECT_EQ(v.toInt(), 5);
    }
}

TEST_F(SettingsTest, WrittenValuesReadBack) {
    cRegistry r = At(kCurrentUser, kKey, "round");
    r.setValueType(kTypeDword);
    r.setValue(Short(1));
    r.setValueType(kTypeString);
    EXPECT_EQ(r.Value(), QVariant(1));
    EXPECT_EQ(r.ValueType(), kTypeDword);
    r.setValueType(kTypeString);
    r.setValue(QStringLiteral(u"caf\u00e9 \u20ac"));
    EXPECT_EQ(r.Value(), QVariant(QStringLiteral(u"caf\u00e9 \u20ac")));
}

TEST_F(SettingsTest, FreshInstanceHasNoRoot) {
    cRegistry r;
    EXPECT_EQ(r.ClassKey(), 0);
    EXPECT_FALSE(r.KeyExists());
    EXPECT_FALSE(r.Value().isValid());
    const kiv::KivError e = Raised([&] { r.CreateKey(); });
    EXPECT_EQ(e.Number(), 26001);
    EXPECT_EQ(e.Description(), "Failed to create registry Key: '");
}

// --- keys and their errors -----------------------------------------------------

TEST_F(SettingsTest, KeysAreCreatedTestedAndDeleted) {
    cRegistry r = At(kLocalMachine, "Software\\A\\B", "v");
    EXPECT_FALSE(r.KeyExists());
    EXPECT_TRUE(r.CreateKey());
    EXPECT_TRUE(r.CreateKey());  // opening an existing key is no failure
    EXPECT_TRUE(At(kLocalMachine, "software\\a").KeyExists());
    EXPECT_FALSE(At(kCurrentUser, "Software\\A").KeyExists());
    r.setValueType(kTypeDword);
    r.setValue(3);
    EXPECT_TRUE(r.DeleteValue());
    EXPECT_FALSE(Stored(kLocalMachine, "Software\\A\\B", "v").has_value());
    EXPECT_TRUE(r.DeleteKey());
    EXPECT_FALSE(r.KeyExists());
}

struct ErrorCase {
    const char *name;
    std::function<void(cRegistry &)> action;
    int32_t number;
    const char *description;
};

// Test names already say which case runs.
void PrintTo(const ErrorCase &c, std::ostream *os) {
    *os << c.name;
}

class RegistryErrorTest : public SettingsTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(RegistryErrorTest, RaisesNumberSourceAndDescription) {
    const ErrorCase &c = GetParam();
    Put(kCurrentUser, "Software\\Parent\\Child", "kept", kTypeDword, Dword(1));
    cRegistry r;
    const kiv::KivError e = Raised([&] { c.action(r); });
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_EQ(e.Source(), "Kiv_ZipControl.cRegistry");
    EXPECT_EQ(e.Description(), QString::fromUtf8(c.description));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryErrorTest,
    ::testing::Values(
        ErrorCase{"DeleteMissingKey",
                  [](cRegistry &r) {
                      r = At(kCurrentUser, "Software\\Nothing");
                      r.DeleteKey();
                  },
                  26001,
                  "Failed to delete registry Key: '-2147483647',Section: 'Software\\Nothing"},
        ErrorCase{"DeleteKeyWithSubkeys",
                  [](cRegistry &r) {
                      r = At(kCurrentUser, "Software\\Parent");
                      r.DeleteKey();
                  },
                  26001, "Failed to delete registry Key: '-2147483647',Section: 'Software\\Parent"},
        ErrorCase{"DeleteValueOfMissingKey",
                  [](cRegistry &r) {
                      r = At(kLocalMachine, "Software\\Parent", "kept");
                      r.DeleteValue();
                  },
                  26001,
                  "Failed to open key '-2147483646',Section: 'Software\\Parent' for delete access"},
        ErrorCase{"DeleteMissingValue",
                  [](cRegistry &r) {
                      r = At(kCurrentUser, "Software\\Parent\\Child", "gone");
                      r.DeleteValue();
                  },
                  26001,
                  "Failed to delete registry Key: '-2147483647',Section: "
                  "'Software\\Parent\\Child',Key: 'gone"},
        ErrorCase{"SetValueWithoutRoot",
                  [](cRegistry &r) {
                      r.setSectionKey("S");
                      r.setValueKey("n");
                      r.setValueType(kTypeString);
                      r.setValue(42);
                  },
                  26001,
                  "Failed to set registry value Key: '0',Section: 'S',Key: 'n' to value: '42'"},
        ErrorCase{
            "SetValueUnsupportedType",
            [](cRegistry &r) {
                r = At(kClassesRoot, ".x", "n");
                r.setValueType(kTypeMultiString);
                r.setValue("a b");
            },
            cRegistry::kErrSetValue,
            "Failed to set registry value Key: '-2147483648',Section: '.x',Key: 'n' to value: "
            "'a b'"},
        ErrorCase{"CreateBadPath",
                  [](cRegistry &r) {
                      r = At(kCurrentUser, "Software\\\\Twice");
                      r.CreateKey();
                  },
                  26001, "Failed to create registry Key: 'Software\\\\Twice"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsTest, ErrorsLeaveSelectorsAndDefaultAlone) {
    cRegistry r = At(kCurrentUser, "Software\\Nothing", "v");
    r.setValueType(kTypeLink);
    r.setDefault(9);
    Raised([&] { r.DeleteKey(); });
    Raised([&] { r.setValue("x"); });
    EXPECT_EQ(r.ClassKey(), kCurrentUser);
    EXPECT_EQ(r.SectionKey(), "Software\\Nothing");
    EXPECT_EQ(r.ValueKey(), "v");
    EXPECT_EQ(r.ValueType(), kTypeLink);
    EXPECT_EQ(r.Default(), QVariant(9));
}

// --- enumerations ---------------------------------------------------------------

TEST_F(SettingsTest, EnumerateValuesListsNamesInOrder) {
    for (const char *name : {"Zeta", "alpha", "", "Mid"})
        Put(kCurrentUser, "Software\\List", name, kTypeDword, Dword(1));
    Put(kCurrentUser, "Software\\List\\Sub", "deeper", kTypeDword, Dword(1));
    QStringList names{"stale"};
    int32_t count = -1;
    EXPECT_TRUE(At(kCurrentUser, "software\\list").EnumerateValues(names, count));
    EXPECT_EQ(names, (QStringList{"Zeta", "alpha", "", "Mid"}));
    EXPECT_EQ(count, 4);

    names = QStringList{"stale"};
    EXPECT_TRUE(At(kCurrentUser, "Software\\Missing").EnumerateValues(names, count));
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(count, 0);
}

TEST_F(SettingsTest, EnumerateSectionsListsDirectSubkeysOnly) {
    cRegistry maker;
    maker.setClassKey(kLocalMachine);
    for (const char *path :
         {"Top\\Beta\\Deep", "Top\\alpha", "Top\\Beta\\Deeper", "Top\\\xC3\xA9t\xC3\xA9"}) {
        maker.setSectionKey(QString::fromUtf8(path));
        maker.CreateKey();
    }
    const QString longName(255, u'n');
    maker.setSectionKey("Top\\" + longName);
    maker.CreateKey();

    QStringList names{"stale"};
    int32_t count = -1;
    EXPECT_TRUE(At(kLocalMachine, "Top").EnumerateSections(names, count));
    EXPECT_EQ(names, (QStringList{"Beta", "alpha", QStringLiteral(u"\u00e9t\u00e9"), longName}));
    EXPECT_EQ(count, 4);

    EXPECT_TRUE(At(kLocalMachine, "Top\\alpha").EnumerateSections(names, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(names.isEmpty());
    names = QStringList{"stale"};
    EXPECT_TRUE(At(kCurrentUser, "Top").EnumerateSections(names, count));
    EXPECT_TRUE(names.isEmpty());
}

// --- associations ---------------------------------------------------------------

QString DefaultOf(const QString &classesPath) {
    cRegistry r = At(kClassesRoot, classesPath);
    r.setDefault("<missing>");
    return r.Value().toString();
}

TEST_F(SettingsTest, AssociationWritesEveryKey) {
    cRegistry r;
    r.CreateEXEAssociation("/usr/bin/kiv viewer", "Kiv.Archive", "Kiv %KIV_NOT_SET% file", "kiv",
                           "", true, "", true, "Make &new", true, "", 3);
    const QString p = "\"/usr/bin/kiv viewer\"";
    const QString a = "\"%1\"";
    const std::vector<std::pair<QString, QString>> expected = {
        {".kiv", "Kiv.Archive"},
        {"Kiv.Archive", "Kiv %KIV_NOT_SET% file"},
        {"Kiv.Archive\\shell\\open", "&Open"},
        {"Kiv.Archive\\shell\\open\\command", p + " " + a},
        {"Kiv.Archive\\shell\\print", "&Print"},
        {"Kiv.Archive\\shell\\print\\command", p + " /p " + a},
        {"Kiv.Archive\\shell\\add", "&Install kiv"},
        {"Kiv.Archive\\shell\\add\\command", p + " /a " + a},
        {"Kiv.Archive\\shell\\new", "Make &new"},
        {"Kiv.Archive\\shell\\new\\command", p + " /n " + a},
        {"Kiv.Archive\\DefaultIcon", p + ",3"},
    };
    for (const auto &[path, text] : expected)
        EXPECT_EQ(DefaultOf(path), text) << path.toStdString();
    // The classes root is a part of the per-user root.
    EXPECT_TRUE(At(kCurrentUser, "Software\\Classes\\.kiv").KeyExists());
    // Every text goes through the same write: two percent signs make it
    // expandable text, the single one of "%1" does not.
    EXPECT_EQ(Stored(kClassesRoot, "Kiv.Archive", "")->type,
              static_cast<uint32_t>(kTypeExpandString));
    EXPECT_EQ(Stored(kClassesRoot, "Kiv.Archive\\shell\\open\\command", "")->type,
              static_cast<uint32_t>(kTypeString));

    EXPECT_EQ(r.ClassKey(), kClassesRoot);
    EXPECT_EQ(r.SectionKey(), "Kiv.Archive\\DefaultIcon");
    EXPECT_EQ(r.ValueKey(), "");
    EXPECT_EQ(r.ValueType(), kTypeString);
}

TEST_F(SettingsTest, AssociationQuotesThePathOnceAndWritesOnlyWhatIsAsked) {
    struct Case {
        QString exePath, openCommand;
    } cases[] = {
        {"  /opt/tool ", "\"/opt/tool\" \"%1\""},
        {"\"/opt/quoted\"", "\"/opt/quoted\" \"%1\""},
        {"\"/opt/half", "\"/opt/half\" \"%1\""},
    };
    for (const Case &c : cases) {
        cRegistry r;
        r.CreateEXEAssociation(c.exePath, "C", "", "c", "Go", false, "", false, "", false, "", -1);
        EXPECT_EQ(DefaultOf("C\\shell\\open\\command"), c.openCommand);
        EXPECT_EQ(DefaultOf("C\\shell\\open"), "Go");
        EXPECT_EQ(r.SectionKey(), "C\\shell\\open\\command");
    }
    for (const char *missing :
         {"C\\shell\\print", "C\\shell\\add", "C\\shell\\new", "C\\DefaultIcon"})
        EXPECT_FALSE(At(kClassesRoot, missing).KeyExists()) << missing;

    cRegistry r;
    r.CreateEXEAssociation("/opt/tool", "C", "", "c", "", false, "", false, "", false, "", 0);
    EXPECT_EQ(DefaultOf("C\\DefaultIcon"), "\"/opt/tool\",0");
}

TEST_F(SettingsTest, AdditionalAssociations) {
    cRegistry r;
    // Before the class exists.
    kiv::KivError e = Raised([&] { r.CreateAdditionalEXEAssociations("Kiv.Doc", {}); });
    EXPECT_EQ(e.Number(), -2147194451);
    EXPECT_EQ(e.Description(),
              "Error - attempt to create additional associations before class defined.");

    r.CreateEXEAssociation("/opt/kiv", "Kiv.Doc", "Doc", "kdoc", "", false, "", false, "", false,
                           "", -1);
    e = Raised([&] {
        r.CreateAdditionalEXEAssociations("Kiv.Doc", {"view", "&View", "/opt/kiv -v", "edit"});
    });
    EXPECT_EQ(e.Number(), -2147194452);
    EXPECT_EQ(e.Description(),
              "Invalid parameter list passed to CreateAdditionalEXEAssociations - expected "
              "Name/Text/Command");
    EXPECT_FALSE(At(kClassesRoot, "Kiv.Doc\\shell\\view").KeyExists());

    r.CreateAdditionalEXEAssociations("Kiv.Doc", {});  // an empty list is valid
    r.CreateAdditionalEXEAssociations("Kiv.Doc",
                                      {"view", "&View", "/opt/kiv -v \"%1\"", "edit", "&Edit", 12});
    EXPECT_EQ(DefaultOf("Kiv.Doc\\shell\\view"), "&View");
    EXPECT_EQ(DefaultOf("Kiv.Doc\\shell\\view\\command"), "/opt/kiv -v \"%1\"");
    EXPECT_EQ(DefaultOf("Kiv.Doc\\shell\\edit"), "&Edit");
    EXPECT_EQ(DefaultOf("Kiv.Doc\\shell\\edit\\command"), "12");
    QStringList verbs;
    int32_t count = 0;
    At(kClassesRoot, "Kiv.Doc\\shell").EnumerateSections(verbs, count);
    EXPECT_EQ(verbs, (QStringList{"open", "view", "edit"}));

    // A verb that cannot be written does not stop the next one.
    r.CreateAdditionalEXEAssociations("Kiv.Doc", {"bad\\\\name", "x", "y", "ok", "&Ok", "run"});
    EXPECT_EQ(DefaultOf("Kiv.Doc\\shell\\ok\\command"), "run");
}

// --- damaged store through the class ---------------------------------------------

TEST_F(SettingsTest, DamagedStoreReadsAsMissingAndFailsWrites) {
    std::filesystem::create_directories(userStore_.parent_path());
    kivtest::WriteFile(userStore_, std::string(4096, '\x5a'));
    cRegistry r = At(kCurrentUser, "Software\\X", "v");
    r.setDefault("fallback");
    EXPECT_FALSE(r.KeyExists());
    EXPECT_EQ(r.Value(), QVariant("fallback"));
    QStringList names;
    int32_t count = 7;
    EXPECT_TRUE(r.EnumerateValues(names, count));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(r.EnumerateSections(names, count));
    r.setValueType(kTypeDword);
    EXPECT_EQ(Raised([&] { r.setValue(1); }).Number(), 26001);
    EXPECT_EQ(Raised([&] { r.CreateKey(); }).Number(), 26001);
    EXPECT_EQ(kivtest::ReadFile(userStore_), std::string(4096, '\x5a'));
}

}  // namespace
