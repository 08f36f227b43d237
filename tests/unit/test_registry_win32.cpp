// The registry accessor on the system's registry, under HKEY_LOCAL_MACHINE.
// Keys are looked at where the 64-bit view shows them: the original's, a
// 32-bit program's, below SOFTWARE\WOW6432Node.

#include <climits>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

#include "fixtures.h"
#include "platform/core/store/registry_win32.h"

namespace {

// A value as the system keeps it: its type and its bytes.
struct TStored {
    DWORD Type = REG_NONE;
    std::string Data;
    // Type and bytes must both match, so a REG_BINARY value holding the same four bytes as a
    // REG_DWORD is not equal to it.
    bool operator==(const TStored &) const = default;
};

// Asks the system directly, without TRegistry, so what the accessor wrote is checked independently
// of how it reads. The result is empty both when the key is missing and when the value is; an
// EXPECT_FALSE on it does not tell the two apart.
std::optional<TStored> StoredValue(const std::string &key, const char *name, SystemKey root = HKEY_LOCAL_MACHINE)
{
    SystemKey opened = nullptr;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return std::nullopt;
    TStored stored;
    // Ample for the double words compared here. A value longer than 64 bytes makes the query fail
    // and counts as not found.
    char data[64];
    // Goes in as the room in `data` and comes back as the number of bytes stored, which is the
    // length assigned below.
    DWORD size = sizeof data;
    const bool found = ::RegQueryValueExA(opened, name, nullptr, &stored.Type, reinterpret_cast<BYTE *>(data), &size)
        == ERROR_SUCCESS;
    ::RegCloseKey(opened);
    if (!found)
        return std::nullopt;
    stored.Data.assign(data, size);
    return stored;
}

// Copies the number as it lies in memory, low byte first on Windows: 300 gives 2C 01 00 00. A
// negative number is cast by the caller, so -100 is FFFFFF9C and gives 9C FF FF FF.
TStored Dword(std::uint32_t value)
{
    return {REG_DWORD, std::string(reinterpret_cast<const char *>(&value), sizeof value)};
}

// Keys of this run's own, below HKEY_LOCAL_MACHINE\SOFTWARE in both views and
// in the user's virtual store, removed afterwards. `key` is what the accessor
// is given, `machineKey` where the 32-bit view keeps it.
class Registry : public testing::Test {
protected:
    // Runs after a failed ASSERT too. The results are not looked at, because a test usually makes
    // just some of these trees and deleting a missing one fails harmlessly.
    void TearDown() override
    {
        for (const std::string &tree : {base, machineBase})
            ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, tree.c_str());
        for (const std::string &tree : {base, machineBase})
            ::RegDeleteTreeA(HKEY_CURRENT_USER, (kVirtualStore + tree).c_str());
    }

    // The process id keeps runs that overlap apart. Tests of one process share the name, so each
    // relies on TearDown having emptied the trees. The members below are built from one another in
    // order of declaration; that order has to stay.
    const std::string testName = "pelnax-test-" + std::to_string(::GetCurrentProcessId());
    const std::string base = "SOFTWARE\\" + testName, machineBase = "SOFTWARE\\WOW6432Node\\" + testName;
    const std::string key = base + "\\ZUK\\ZANTORE\\PELNAX\\UNIT1";
    const std::string machineKey = machineBase + "\\ZUK\\ZANTORE\\PELNAX\\UNIT1";
    // Contains WOW6432Node, through machineKey. Spelled out without kVirtualStore, so that checks
    // made through it do not depend on that constant.
    const std::string virtualKey = "Software\\Classes\\VirtualStore\\MACHINE\\" + machineKey;
};

// Creates missing parents and opens a key that already exists, so several calls can add values to
// one key. The ASSERT leaves this function alone: a caller goes on after a failure.
void Plant(SystemKey root, const std::string &key, const char *name, DWORD value)
{
    SystemKey planted = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &planted, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(planted, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value);
    ::RegCloseKey(planted);
}

// Below HKEY_LOCAL_MACHINE a standard user may read but not write, as Windows has it.
class TStandardUser {
public:
    // OpenMachineKey is shared by the whole program, so the denial holds for every accessor that
    // opens through it while this object lives. StoredValue and Plant call the system directly and
    // are not affected.
    TStandardUser() : FSystem(std::exchange(OpenMachineKey, Deny)) {}
    ~TStandardUser() { OpenMachineKey = FSystem; }

private:
    static LONG Deny(const char *path, bool canCreate, REGSAM access, SystemKey *opened)
    {
        // Creating is refused even where the key exists, and so is any access that includes
        // setting values, KEY_ALL_ACCESS for one.
        if (canCreate || (access & KEY_SET_VALUE))
            return ERROR_ACCESS_DENIED;
        // `access` is passed on unchanged, so a registry view chosen in it still applies.
        return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, access, opened);
    }
    TMachineKeyOpener FSystem;
};

TEST_F(Registry, AKeyIsMadeWithItsParentsAndOnlyBelowItsRoot)
{
    TRegistry reg;
    reg.RootKey = kRootLocalMachine;
    // Has to come before the creating call: at this point nothing of this run exists.
    EXPECT_FALSE(reg.OpenKey(key, false));
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.CloseKey();
    // A leading backslash names the same key, counted from the root.
    EXPECT_TRUE(reg.OpenKey("\\" + key, false));
    reg.RootKey = kRootCurrentUser;
    EXPECT_FALSE(reg.OpenKey(key, false)) << "another root";
}

struct TIntegerRow {
    const char *Label;
    const char *Name;
    std::int32_t Value;
};

// GoogleTest finds this by the argument's type and prints the label; otherwise it would show the
// row as raw bytes.
void PrintTo(const TIntegerRow &row, std::ostream *out)
{
    *out << row.Label;
}

// Registry is already a testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class RegistryInteger : public Registry, public testing::WithParamInterface<TIntegerRow> {};

TEST_P(RegistryInteger, GoesInAsADoubleWordAndComesBack)
{
    const auto &[label, name, value] = GetParam();
    TRegistry reg;
    reg.RootKey = kRootLocalMachine;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger(name, value);
    reg.CloseKey();
    EXPECT_EQ(StoredValue(machineKey, name), Dword(static_cast<std::uint32_t>(value)));

    // A second accessor, so that the number has to come from the registry and not from anything
    // the first one kept.
    TRegistry again;
    again.RootKey = kRootLocalMachine;
    ASSERT_TRUE(again.OpenKey("\\" + key, false));
    EXPECT_EQ(again.ReadInteger(name), value);
}

INSTANTIATE_TEST_SUITE_P(Integers, RegistryInteger,
                         testing::Values(TIntegerRow{"Positive", "Top", 300}, TIntegerRow{"Negative", "Left", -100},
                                         TIntegerRow{"Smallest", "Width", INT_MIN},
                                         TIntegerRow{"Largest", "Height", INT_MAX}),
                         [](const auto &info) { return std::string(info.param.Label); });

TEST_F(Registry, PlacementsLiveInThe32BitViewWhereTheOriginalKeptThem)
{
    // Neither the 64-bit view's key nor a virtual store key without
    // WOW6432Node is the original's.
    Plant(HKEY_LOCAL_MACHINE, key, "Top", 999);
    // Each planted number is different, so a wrong read shows which key it came from.
    Plant(HKEY_CURRENT_USER, kVirtualStore + key, "Width", 888);
    Plant(HKEY_LOCAL_MACHINE, machineKey, "Left", 222);
    TRegistry reg;
    reg.RootKey = kRootLocalMachine;
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadInteger("Left"), 222);
    // Both names exist, but just in the keys that must be ignored: the read has to fail, not
    // return 999 or 888.
    for (const char *name : {"Top", "Width"})
        EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.ReadInteger(name); }),
                  FormatS("'%s' の取得に失敗しました", name));
    reg.WriteInteger("Top", 5);
    EXPECT_EQ(StoredValue(machineKey, "Top"), Dword(5));
    EXPECT_EQ(StoredValue(key, "Top"), Dword(999));
}

struct TReadFailure {
    const char *Label;
    bool KeyMissing; // else the run's own key, with a text "Top" and a binary "Left"
    const char *Name;
    const char *Message;
};

void PrintTo(const TReadFailure &row, std::ostream *out)
{
    *out << row.Label;
}

class RegistryReadFailure : public Registry, public testing::WithParamInterface<TReadFailure> {};

TEST_P(RegistryReadFailure, HasThePlatformText)
{
    SystemKey planted = nullptr;
    // Done by hand because Plant writes nothing but double words. The text "300" with its
    // terminator takes four bytes, like a double word, so the size alone cannot give it away.
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, machineKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &planted, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExA(planted, "Top", 0, REG_SZ, reinterpret_cast<const BYTE *>("300"), 4);
    // 300 exactly as a REG_DWORD would hold it; the type is the sole difference.
    const BYTE bytes[] = {0x2c, 0x01, 0x00, 0x00};
    ::RegSetValueExA(planted, "Left", 0, REG_BINARY, bytes, sizeof bytes);
    ::RegCloseKey(planted);
    TRegistry reg;
    reg.RootKey = kRootLocalMachine;
    // The result is ignored on purpose: in the row with the missing key the open fails, and the
    // read after it must report the same text as a missing value.
    reg.OpenKey(GetParam().KeyMissing ? base + "\\NOSUCH" : key, false);
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.ReadInteger(GetParam().Name); }), GetParam().Message);
}

INSTANTIATE_TEST_SUITE_P(Values, RegistryReadFailure,
                         testing::Values(TReadFailure{"TextNotADoubleWord", false, "Top", "'Top' のﾃﾞｰﾀ型が不正です"},
                                         TReadFailure{"BinaryOfTheSameSize", false, "Left",
                                                      "'Left' のﾃﾞｰﾀ型が不正です"},
                                         TReadFailure{"Missing", false, "Height", "'Height' の取得に失敗しました"},
                                         TReadFailure{"TheKeyDidNotOpen", true, "Top", "'Top' の取得に失敗しました"}),
                         [](const auto &info) { return std::string(info.param.Label); });

TEST_F(Registry, WriteFailuresHaveThePlatformText)
{
    // A key that someone deletes while it is open takes no more values.
    TRegistry reg;
    reg.RootKey = kRootLocalMachine;
    ASSERT_TRUE(reg.OpenKey(key, true));
    // RegDeleteKeyA takes a key without subkeys, which UNIT1 is. The accessor's handle stays open
    // on the deleted key.
    ASSERT_EQ(::RegDeleteKeyA(HKEY_LOCAL_MACHINE, machineKey.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.WriteInteger("Top", 1); }), "'Top' の設定に失敗しました");
    // The failed write did not make the key again.
    EXPECT_FALSE(StoredValue(machineKey, "Top"));

    // No lasting key can be made below a volatile one.
    SystemKey made = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, (machineBase + "\\VOLATILE").c_str(), 0, nullptr,
                                REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(made);
    // This failure is not a denied access, and the open reports it instead of succeeding through
    // the virtual store.
    EXPECT_FALSE(reg.OpenKey(base + "\\VOLATILE\\UNIT1", true));
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.WriteInteger("Top", 1); }), "'Top' の設定に失敗しました");
}

TEST_F(Registry, TheVirtualStoreIsReadFirstAndHkeyLocalMachineAfter)
{
    // Three cases for the reads below: "Top" is in both places, "Left" in HKEY_LOCAL_MACHINE
    // alone, "Width" in neither.
    Plant(HKEY_CURRENT_USER, virtualKey, "Top", 111);
    Plant(HKEY_LOCAL_MACHINE, machineKey, "Top", 999);
    Plant(HKEY_LOCAL_MACHINE, machineKey, "Left", 222);
    TRegistry reg;
    reg.RootKey = kRootLocalMachine;
    ASSERT_TRUE(reg.OpenKey(key, false));
    EXPECT_EQ(reg.ReadInteger("Top"), 111);
    EXPECT_EQ(reg.ReadInteger("Left"), 222);
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.ReadInteger("Width"); }), "'Width' の取得に失敗しました");

    // What an administrator writes replaces both, so that it is what is read next.
    reg.WriteInteger("Top", 5);
    reg.WriteInteger("Left", 6);
    EXPECT_EQ(StoredValue(machineKey, "Top"), Dword(5));
    // A 111 left here would hide the new 5, since this copy is read first. "Left" has no copy
    // here, and writing it must not make one.
    EXPECT_EQ(StoredValue(virtualKey, "Top", HKEY_CURRENT_USER), Dword(5));
    EXPECT_EQ(StoredValue(machineKey, "Left"), Dword(6));
    EXPECT_FALSE(StoredValue(virtualKey, "Left", HKEY_CURRENT_USER)) << "the virtual store gained a value";

    // A key that only the virtual store has opens too.
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, machineBase.c_str());
    TRegistry user;
    user.RootKey = kRootLocalMachine;
    ASSERT_TRUE(user.OpenKey(key, false));
    // The 5 is the virtual store's copy, refreshed by the write above; the one in
    // HKEY_LOCAL_MACHINE went with its tree.
    EXPECT_EQ(user.ReadInteger("Top"), 5);
}

TEST_F(Registry, WritesThatAreDeniedGoToTheVirtualStore)
{
    Plant(HKEY_LOCAL_MACHINE, machineKey, "Top", 999);
    {
        // Lives to the end of the block; the checks after it look at what was left behind in both
        // places.
        const TStandardUser user;
        TRegistry reg;
        reg.RootKey = kRootLocalMachine;
        ASSERT_TRUE(reg.OpenKey(key, true));
        EXPECT_EQ(reg.ReadInteger("Top"), 999) << "HKEY_LOCAL_MACHINE stays readable";
        reg.WriteInteger("Top", -100);
        reg.WriteInteger("Height", 344);
        // 999 is still in HKEY_LOCAL_MACHINE, but the denied write put -100 in the virtual store,
        // which is read first.
        EXPECT_EQ(reg.ReadInteger("Top"), -100);

        // A key new to both is made in the virtual store alone.
        const std::string fresh = base + "\\ZUK\\ZANTORE\\PELNAX\\Aboutman";
        ASSERT_TRUE(reg.OpenKey(fresh, true));
        reg.WriteInteger("Left", 7);
        EXPECT_EQ(StoredValue(kVirtualStore + machineBase + "\\ZUK\\ZANTORE\\PELNAX\\Aboutman", "Left",
                              HKEY_CURRENT_USER),
                  Dword(7));
        // Without leave to create, a key that neither place has does not open, and the fallback
        // does not make it.
        EXPECT_FALSE(reg.OpenKey(base + "\\NOSUCH", false));
    }
    EXPECT_EQ(StoredValue(machineKey, "Top"), Dword(999));
    EXPECT_FALSE(StoredValue(machineKey, "Height"));
    EXPECT_EQ(StoredValue(virtualKey, "Top", HKEY_CURRENT_USER), Dword(static_cast<std::uint32_t>(-100)));
    EXPECT_EQ(StoredValue(virtualKey, "Height", HKEY_CURRENT_USER), Dword(344));

    // Where the virtual store cannot be written either, the write fails with its text.
    const std::string volatileKey = kVirtualStore + machineBase + "\\VOLATILE";
    SystemKey made = nullptr;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, volatileKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(made);
    // The earlier denial ended with its block, so it is set up again. HKEY_LOCAL_MACHINE now
    // refuses the key, and the volatile parent refuses a lasting one in the virtual store.
    const TStandardUser user;
    TRegistry reg;
    reg.RootKey = kRootLocalMachine;
    EXPECT_FALSE(reg.OpenKey(base + "\\VOLATILE\\UNIT1", true));
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.WriteInteger("Top", 1); }), "'Top' の設定に失敗しました");
}

} // namespace
