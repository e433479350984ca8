// The two remembered extraction options through a real control: loaded from
// the per-machine then the per-user root at creation, saved to both at the end.
#include <memory>

#include "control/kiv_zip.h"
#include "settings_fixture.h"

namespace {

using namespace settingstest;
using namespace kiv::reg;

const QByteArray kOptionsKey = "SOFTWARE\\Quenby\\OrvUnZip";

// What one root holds before the control starts: no key, or the key with
// each value present or missing.
struct RootContent {
    bool key = false;
    std::optional<StoredValue> useFolderNames;
    std::optional<StoredValue> overwritePrompt;
};

RootContent Key(std::optional<StoredValue> folders, std::optional<StoredValue> prompt) {
    return {true, std::move(folders), std::move(prompt)};
}
StoredValue Number(int32_t v) {
    return {kTypeDword, Dword(v)};
}
StoredValue Text(const char *text) {
    return {kTypeString, QByteArray(text) + '\0'};
}

struct OptionsCase {
    const char *name;
    RootContent machine;
    RootContent user;
    int32_t savedUseFolderNames;
    int32_t savedOverwritePrompt;
};

// Test names already say which case runs.
void PrintTo(const OptionsCase &c, std::ostream *os) {
    *os << c.name;
}

void Fill(int32_t root, const RootContent &content) {
    if (!content.key)
        return;
    kiv::settings::KeyHandle key;
    ASSERT_EQ(kiv::settings::CreateKey(root, kOptionsKey, kAccessAll, key),
              kiv::settings::Status::Ok);
    if (content.useFolderNames)
        Put(root, kOptionsKey, "UseFolderNames", content.useFolderNames->type,
            content.useFolderNames->data);
    if (content.overwritePrompt)
        Put(root, kOptionsKey, "OverwritePrompt", content.overwritePrompt->type,
            content.overwritePrompt->data);
}

class RememberedOptionsTest : public SettingsTest,
                              public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(RememberedOptionsTest, LoadedAtCreationAndSavedToBothRoots) {
    const OptionsCase &c = GetParam();
    Fill(kLocalMachine, c.machine);
    Fill(kCurrentUser, c.user);
    { Kiv_Zip control; }
    for (int32_t root : {kCurrentUser, kLocalMachine}) {
        SCOPED_TRACE(root == kCurrentUser ? "per-user root" : "per-machine root");
        EXPECT_EQ(Stored(root, kOptionsKey, "UseFolderNames"), Number(c.savedUseFolderNames));
        EXPECT_EQ(Stored(root, kOptionsKey, "OverwritePrompt"), Number(c.savedOverwritePrompt));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RememberedOptionsTest,
    ::testing::Values(OptionsCase{"FirstRun", {}, {}, 0, 0},
                      OptionsCase{"OnlyMachineKey", Key(Number(1), Number(0)), {}, 1, 0},
                      OptionsCase{"OnlyMachineKeyOtherWay", Key(Number(0), Number(1)), {}, 0, 1},
                      OptionsCase{"UserWinsOverMachine", Key(Number(1), Number(0)),
                                  Key(Number(0), Number(1)), 0, 1},
                      OptionsCase{"UserKeyMissingValueIsOff", Key(Number(1), Number(1)),
                                  Key(Number(1), std::nullopt), 1, 0},
                      OptionsCase{"EmptyUserKeyTurnsBothOff", Key(Number(1), Number(1)),
                                  Key({}, {}), 0, 0},
                      OptionsCase{"StoredTwoSavedAsOne", {}, Key(Number(2), Number(-1)), 1, 1},
                      // A text typed in by hand is no number: the option stays as loaded.
                      OptionsCase{"TextLeavesOptionAlone", Key(Number(1), Number(0)),
                                  Key(Text("0"), Number(1)), 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SettingsTest, EachControlLoadsOnceAndTheLastOneToEndWins) {
    Fill(kCurrentUser, Key(Number(1), Number(1)));
    auto first = std::make_unique<Kiv_Zip>();
    // Changing the store while a control runs does not reach it.
    Put(kCurrentUser, kOptionsKey, "UseFolderNames", kTypeDword, Dword(0));
    auto second = std::make_unique<Kiv_Zip>();
    second.reset();
    EXPECT_EQ(Stored(kCurrentUser, kOptionsKey, "UseFolderNames"), Number(0));
    first.reset();
    EXPECT_EQ(Stored(kCurrentUser, kOptionsKey, "UseFolderNames"), Number(1));
    EXPECT_EQ(Stored(kLocalMachine, kOptionsKey, "OverwritePrompt"), Number(1));
}

TEST_F(SettingsTest, ADamagedStoreNeitherStopsTheControlNorIsOverwritten) {
    std::filesystem::create_directories(machineStore_.parent_path());
    kivtest::WriteFile(machineStore_, std::string(2048, 'X'));
    Fill(kCurrentUser, Key(Number(1), Number(0)));
    { Kiv_Zip control; }
    EXPECT_EQ(kivtest::ReadFile(machineStore_), std::string(2048, 'X'));
    EXPECT_EQ(Stored(kCurrentUser, kOptionsKey, "UseFolderNames"), Number(1));
}

}  // namespace
