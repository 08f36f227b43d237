// The registry accessor over its text store, and the store's text on its own.

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <optional>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "fixtures.h"
#include "platform/core/store/registry.h"
#include "platform/core/store/registry_text.h"

namespace {

const char kKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1";
const char kAboutKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman";

std::string Text(const std::string &path)
{
    const TBytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string &path, const std::string &text)
{
    WriteBytes(path, TBytes(text.begin(), text.end()));
}

std::vector<std::string> EntriesOf(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A row's name is the test's name, and what it prints as, so that ctest
// names it the same in every build.
template <class TRow>
std::string RowName(const testing::TestParamInfo<TRow> &info)
{
    return info.param.Name;
}

template <class TRow>
requires requires(const TRow &row)
{
    row.Name;
}
void PrintTo(const TRow &row, std::ostream *out)
{
    *out << row.Name;
}

class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        environment.Set("XDG_CONFIG_HOME", config.Root());
        ::mkdir(config.Path("pelnax").c_str(), 0700);
    }

    std::string Store() const { return config.Path("pelnax/HKEY_LOCAL_MACHINE.reg"); }

    static std::int32_t Read(const char *key, const char *name)
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey(key, false);
        return reg.ReadInteger(name);
    }
    // "=N", or the message that the read raises.
    static std::string Outcome(const char *key, const char *name)
    {
        try {
            return "=" + std::to_string(Read(key, name));
        } catch (const ERegistryException &e) {
            return e.Message;
        }
    }
    static void Write(const char *key, const char *name, std::int32_t value)
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey(key, true);
        reg.WriteInteger(name, value);
        reg.CloseKey();
    }

    TScopedEnvironment environment;
    TTempDir config;
};

TEST_F(Registry, CreatesTheKeyAndWritesTheExportFormat)
{
    ::rmdir(config.Path("pelnax").c_str()); // the store's directory is made on the first write
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    EXPECT_TRUE(reg.OpenKey("", false)) << "the root is there before any store";
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Top", 300);
    reg.WriteInteger("Left", -100);
    EXPECT_FALSE(std::filesystem::exists(Store())) << "the values go to the file together, on closing";
    reg.CloseKey();
    EXPECT_EQ(Text(Store()),
              "REGEDIT4\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n"
              "\"Top\"=dword:0000012c\n"
              "\"Left\"=dword:ffffff9c\n"
              "\n");
    // Its parents exist with it; other roots have files of their own.
    EXPECT_TRUE(reg.OpenKey("SOFTWARE\\ZUK", false));
    reg.RootKey = HKEY_CURRENT_USER;
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    EXPECT_EQ(config.Entries(), std::vector<std::string>{"pelnax"});
}

// A text keeps its bytes, a quote and a backslash and a name that is no
// UTF-8 among them, through the export format's escapes; a line break, which
// would end its line, is refused; each type read as the other is a wrong type.
TEST_F(Registry, AStringIsStoredAsATextOfTheExportFormatAndReadBackWhole)
{
    const AnsiString folder = "/home/player/\"saves\"\\back\x83\x5e";
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger("Top", 300);
        reg.WriteString("LastFolder", folder);
        EXPECT_EQ(reg.ReadString("LastFolder"), folder) << "written since opening";
        EXPECT_THROW(reg.WriteString("Broken", "/home/player\nsaves"), ERegistryException);
        try {
            reg.ReadInteger("LastFolder");
            ADD_FAILURE() << "a text read as a double word";
        } catch (const ERegistryException &e) {
            EXPECT_EQ(e.Message, "'LastFolder' のﾃﾞｰﾀ型が不正です");
        }
        reg.CloseKey();
    }
    EXPECT_EQ(Text(Store()),
              "REGEDIT4\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n"
              "\"Top\"=dword:0000012c\n"
              "\"LastFolder\"=\"/home/player/\\\"saves\\\"\\\\back\x83\x5e\"\n"
              "\n");
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(reg.ReadString("LastFolder"), folder);
    try {
        reg.ReadString("Top");
        ADD_FAILURE() << "a double word read as a text";
    } catch (const ERegistryException &e) {
        EXPECT_EQ(e.Message, "'Top' のﾃﾞｰﾀ型が不正です");
    }
    EXPECT_THROW(reg.ReadString("Broken"), ERegistryException);
}

struct TDwordRow {
    const char *Name;
    std::int32_t Value;
    const char *Stored;
};

class RegistryDword : public Registry, public testing::WithParamInterface<TDwordRow> {};

TEST_P(RegistryDword, RoundTripsThroughItsDoubleWord)
{
    const TDwordRow &row = GetParam();
    Write(kKey, "Top", row.Value);
    EXPECT_NE(Text(Store()).find(std::string("\"Top\"=") + row.Stored + "\n"), std::string::npos);
    EXPECT_EQ(Read(kKey, "Top"), row.Value);
}

INSTANTIATE_TEST_SUITE_P(Integers, RegistryDword,
                         testing::Values(TDwordRow{"ThreeHundred", 300, "dword:0000012c"},
                                         TDwordRow{"Zero", 0, "dword:00000000"},
                                         TDwordRow{"MinusOne", -1, "dword:ffffffff"},
                                         TDwordRow{"MinusHundred", -100, "dword:ffffff9c"},
                                         TDwordRow{"Smallest", INT_MIN, "dword:80000000"},
                                         TDwordRow{"Largest", INT_MAX, "dword:7fffffff"}),
                         RowName<TDwordRow>);

struct TReadRow {
    const char *Name;
    const char *Key;
    const char *Value;
    const char *Outcome; // "=N" or the message
};

class RegistryRead : public Registry, public testing::WithParamInterface<TReadRow> {};

TEST_P(RegistryRead, HasThePlatformsOutcome)
{
    WriteText(Store(),
              "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey)
                  + "]\n\"Top\"=\"300\"\n\"Left\"=hex:2c,01,00,00\n\"Width\"=dword:00cb\n"
                    "\"Keep\"=dword:fffffffff\n");
    EXPECT_EQ(Outcome(GetParam().Key, GetParam().Value), GetParam().Outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Values, RegistryRead,
    testing::Values(TReadRow{"TextIsNoDoubleWord", kKey, "Top", "'Top' のﾃﾞｰﾀ型が不正です"},
                    TReadRow{"BinaryIsNoDoubleWord", kKey, "Left", "'Left' のﾃﾞｰﾀ型が不正です"},
                    TReadRow{"ShortHexDigitsAreADoubleWordToo", kKey, "Width", "=203"},
                    TReadRow{"Missing", kKey, "Height", "'Height' の取得に失敗しました"},
                    TReadRow{"SpoiltByTooManyDigits", kKey, "Keep", "'Keep' の取得に失敗しました"},
                    TReadRow{"KeyThatDidNotOpen", "SOFTWARE\\NOSUCH", "Top", "'Top' の取得に失敗しました"}),
    RowName<TReadRow>);

// Store files as the registry editor and a person editing one leave them,
// each read, then given Top = 2.
struct TRewriteRow {
    std::string Name;
    std::string Before;
    std::string TopRead; // as read before the write: "=N" or the message
    std::string After;
    // What else the text holds that reads as it did: key, value, outcome.
    std::optional<std::tuple<const char *, const char *, std::string>> AlsoRead;
};

std::vector<TRewriteRow> RewriteRows()
{
    const std::string key = "[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]";
    const std::string about = "[HKEY_LOCAL_MACHINE\\" + std::string(kAboutKey) + "]";
    return {
        {"ByteOrderMarkBlanksAroundEqualsTypeInCapitals",
         "\xEF\xBB\xBFREGEDIT4\n\n" + key + "\n\"Top\" = DWORD:00000001\n\"Left\"\t=\tDword:00000005\n", "=1",
         "\xEF\xBB\xBFREGEDIT4\n\n" + key + "\n\"Top\" = dword:00000002\n\"Left\"\t=\tDword:00000005\n",
         std::tuple(kKey, "Left", "=5")},
        {"CrlfCommentsOtherCaseContinuedHexOtherTypes",
         "REGEDIT4\r\n\r\n; window places\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK]\r\n@=\"maker\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\software\\zuk\\zantore\\pelnax\\unit1]\r\n"
         "\"top\"=dword:00000001\r\n\"Note\"=\"say \\\"hi\\\" C:\\\\\"\r\n\"Blob\"=hex(2):41,00,\\\r\n  42,00\r\n\r\n"
             + about + "\r\n\"Top\"=dword:00000010\r\n",
         "=1",
         "REGEDIT4\r\n\r\n; window places\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK]\r\n@=\"maker\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\software\\zuk\\zantore\\pelnax\\unit1]\r\n"
         "\"top\"=dword:00000002\r\n\"Note\"=\"say \\\"hi\\\" C:\\\\\"\r\n\"Blob\"=hex(2):41,00,\\\r\n  42,00\r\n\r\n"
             + about + "\r\n\"Top\"=dword:00000010\r\n",
         std::tuple(kAboutKey, "Top", "=16")},
        {"LinesItDoesNotReadDeletionTypoNewerTypeSpoiltValue",
         "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\OLD]\n\n" + key
             + "\nTop=7\n\"Width\"=qword:0000000000000001\n\"Left\"=dword:-1\n\"Top\"=dword:00000001\n"
               "\"Height\"=dword:1234567890\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n\"Top\"=dword:00000009\n",
         "=1",
         "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\OLD]\n\n" + key
             + "\nTop=7\n\"Width\"=qword:0000000000000001\n\"Left\"=dword:-1\n\"Top\"=dword:00000002\n"
               "\"Height\"=dword:1234567890\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n\"Top\"=dword:00000009\n",
         std::nullopt},
        {"ValueOfAnotherTypeOverContinuedLinesReplacedWhole",
         "REGEDIT4\n\n" + key + "\n\"Top\"=hex:01,\\\n    02\n\"Left\"=dword:00000005\n", "'Top' のﾃﾞｰﾀ型が不正です",
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000002\n\"Left\"=dword:00000005\n", std::nullopt},
        {"NewValueAtTheEndOfItsKeyTheLastLineWithoutItsBreak",
         "REGEDIT4\r\n\r\n" + key + "\r\n\"Left\"=dword:00000005", "'Top' の取得に失敗しました",
         "REGEDIT4\r\n\r\n" + key + "\r\n\"Left\"=dword:00000005\r\n\"Top\"=dword:00000002\r\n", std::nullopt},
        {"EmptyDataThatEndsTheFileWithoutALineBreak", "REGEDIT4\n\n" + key + "\n\"Top\"=",
         "'Top' の取得に失敗しました", "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000002", std::nullopt},
        {"NewValueAfterDataThatWouldGoOnPastTheEndSetOffByABlankLine",
         "REGEDIT4\n\n" + key + "\n\"Blob\"=hex:01,\\\n", "'Top' の取得に失敗しました",
         "REGEDIT4\n\n" + key + "\n\"Blob\"=hex:01,\\\n\n\"Top\"=dword:00000002\n", std::nullopt},
        {"NewValueAfterTheKeysLastValueBeforeWhatFollowsIt",
         "REGEDIT4\n\n" + key + "\n\"Left\"=dword:00000005\n\n; the about box\n" + about
             + "\n\"Top\"=dword:00000010\n",
         "'Top' の取得に失敗しました",
         "REGEDIT4\n\n" + key + "\n\"Left\"=dword:00000005\n\"Top\"=dword:00000002\n\n; the about box\n" + about
             + "\n\"Top\"=dword:00000010\n",
         std::nullopt},
        {"NewKeyAtTheEndOfTheFileAnotherRootsKeyIsNotOurs",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + std::string(kKey) + "]\n\"Top\"=dword:00000009\n",
         "'Top' の取得に失敗しました",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + std::string(kKey) + "]\n\"Top\"=dword:00000009\n\n" + key
             + "\n\"Top\"=dword:00000002\n\n",
         std::nullopt},
        {"AnotherKeysDataGoingOnOverALineLikeTheKeysHeaderIsData",
         "REGEDIT4\n\n" + about + "\n\"Note\"=\"a [bracket]\"\n\"Blob\"=hex:01,\\\n  02,\\\n" + key
             + "\n\"Top\"=dword:00000009\n",
         "'Top' の取得に失敗しました",
         "REGEDIT4\n\n" + about + "\n\"Note\"=\"a [bracket]\"\n\"Blob\"=hex:01,\\\n  02,\\\n" + key
             + "\n\"Top\"=dword:00000009\n\n" + key + "\n\"Top\"=dword:00000002\n\n",
         std::tuple(kAboutKey, "Blob", "'Blob' の取得に失敗しました")},
        {"KeyInTwoSectionsTheLaterValueCountsAndIsTheOneWritten",
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000001\n\n" + key + "\n\"Top\"=dword:00000003\n", "=3",
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000001\n\n" + key + "\n\"Top\"=dword:00000002\n", std::nullopt},
    };
}

// The text layer alone, on strings.
class StoreText : public testing::TestWithParam<TRewriteRow> {};

TEST_P(StoreText, ARewriteChangesOnlyTheLineOfTheValueWritten)
{
    TKeyText before(GetParam().Before, "HKEY_LOCAL_MACHINE", kKey);
    ASSERT_TRUE(before.IsExport());
    TValueWrites writes;
    writes.Set("Top", 2);
    const AnsiString after = std::move(before).Written(writes);
    EXPECT_EQ(after, GetParam().After);
    const TKeyText reread(after, "HKEY_LOCAL_MACHINE", kKey);
    EXPECT_TRUE(reread.KeyExists());
    EXPECT_EQ(reread.Data("top"), "dword:00000002");
}

INSTANTIATE_TEST_SUITE_P(Rewrites, StoreText, testing::ValuesIn(RewriteRows()), RowName<TRewriteRow>);

// The same through the accessor and the store's file.
class RegistryRewrite : public Registry, public testing::WithParamInterface<TRewriteRow> {};

TEST_P(RegistryRewrite, ChangesOnlyTheLineOfTheValueWritten)
{
    const TRewriteRow &row = GetParam();
    WriteText(Store(), row.Before);
    EXPECT_EQ(Outcome(kKey, "Top"), row.TopRead);
    Write(kKey, "Top", 2);
    EXPECT_EQ(Text(Store()), row.After);
    EXPECT_EQ(Read(kKey, "Top"), 2);
    if (row.AlsoRead) {
        const auto &[key, name, outcome] = *row.AlsoRead;
        EXPECT_EQ(Outcome(key, name), outcome);
    }
    EXPECT_EQ(config.Entries(), std::vector<std::string>{"pelnax"});
    EXPECT_EQ(EntriesOf(config.Path("pelnax")), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

INSTANTIATE_TEST_SUITE_P(Rewrites, RegistryRewrite, testing::ValuesIn(RewriteRows()), RowName<TRewriteRow>);

struct TDamagedRow {
    const char *Name;
    std::string Content;
};

const TDamagedRow kDamagedRows[] = {
    {"Empty", ""},
    {"NoHeader", "\"Top\"=dword:00000001\n"},
    {"AnotherFormat", "Windows Registry Editor Version 5.00\n"},
    {"NotText", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
};

class RegistryDamaged : public Registry, public testing::WithParamInterface<TDamagedRow> {};

TEST_P(RegistryDamaged, IsKeptAsideAndTheStoreStartsAfresh)
{
    WriteText(Store(), GetParam().Content);
    EXPECT_EQ(Outcome(kKey, "Top"), "'Top' の取得に失敗しました");
    Write(kKey, "Top", 7);
    EXPECT_EQ(Read(kKey, "Top"), 7);
    EXPECT_EQ(Text(Store() + ".damaged"), GetParam().Content);
}

INSTANTIATE_TEST_SUITE_P(NoRegistryExport, RegistryDamaged, testing::ValuesIn(kDamagedRows), RowName<TDamagedRow>);

TEST_F(Registry, EachDamagedFileIsKeptUnderANameOfItsOwn)
{
    std::vector<std::string> kept;
    for (const TDamagedRow &row : kDamagedRows) {
        WriteText(Store(), row.Content);
        Write(kKey, "Top", 7);
        kept.push_back(row.Content);
    }
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(Text(Store() + ".damaged" + (i ? "." + std::to_string(i) : "")), kept[i]) << i;
}

TEST_F(Registry, AFileFarLargerThanAnyStoreIsNotEvenRead)
{
    WriteText(Store(), "REGEDIT4\n\n");
    ASSERT_EQ(::truncate(Store().c_str(), (64 << 20) + 1), 0);
    EXPECT_EQ(Outcome(kKey, "Top"), "'Top' の取得に失敗しました");
    Write(kKey, "Top", 8);
    EXPECT_EQ(Read(kKey, "Top"), 8);
    struct stat st {};
    ASSERT_EQ(::stat((Store() + ".damaged").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, (64 << 20) + 1);
}

// Each a real failure of the open, the status or the read.
struct TUnreadableRow {
    const char *Name;
    std::function<int(const std::string &store)> Make; // 0 once made
};

class RegistryUnreadable : public Registry, public testing::WithParamInterface<TUnreadableRow> {};

TEST_P(RegistryUnreadable, IsNeitherDamagedNorReplaced)
{
    const std::string store = Store();
    ASSERT_EQ(GetParam().Make(store), 0);
    struct stat before {};
    ASSERT_EQ(::lstat(store.c_str(), &before), 0);
    EXPECT_EQ(Outcome(kKey, "Top"), "'Top' の取得に失敗しました");
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.WriteInteger("Top", 1); }), "'Top' の設定に失敗しました");
    struct stat after {};
    ASSERT_EQ(::lstat(store.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(EntriesOf(config.Path("pelnax")), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

INSTANTIATE_TEST_SUITE_P(
    Stores, RegistryUnreadable,
    testing::Values(
        TUnreadableRow{"ReadFailsWithEio",
                       [](const std::string &store) { return ::symlink("/proc/self/mem", store.c_str()); }},
        TUnreadableRow{"OpenFailsWithEloop",
                       [](const std::string &store) { return ::symlink(store.c_str(), store.c_str()); }},
        TUnreadableRow{"Directory", [](const std::string &store) { return ::mkdir(store.c_str(), 0700); }},
        TUnreadableRow{"FifoNeverRead", [](const std::string &store) { return ::mkfifo(store.c_str(), 0600); }}),
    RowName<TUnreadableRow>);

struct TRefusingRow {
    const char *Name;
    std::string Content;
};

class RegistryRefusing : public Registry, public testing::WithParamInterface<TRefusingRow> {};

TEST_P(RegistryRefusing, FailsWithTheFirstValueNameAndSaysWhy)
{
    WriteText(Store(), GetParam().Content);
    const TWriteProtect protect(Store());
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Top", 1);
    reg.WriteInteger("Left", 2); // all four go to the file together, when the key is closed
    std::string message, cause;
    try {
        reg.CloseKey();
    } catch (const ERegistryException &e) {
        message = e.Message;
        try {
            std::rethrow_if_nested(e);
        } catch (const EStreamError &nested) {
            cause = nested.Message;
        }
    }
    EXPECT_EQ(message, "'Top' の設定に失敗しました");
    EXPECT_NE(cause.find(Store()), std::string::npos) << "the store's own failure, naming its file: " << cause;
    EXPECT_EQ(Text(Store()), GetParam().Content);
}

INSTANTIATE_TEST_SUITE_P(
    WriteProtected, RegistryRefusing,
    testing::Values(TRefusingRow{"NewKey", "REGEDIT4\n\n"},
                    TRefusingRow{"KeyThere", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]\n"}),
    RowName<TRefusingRow>);

TEST_F(Registry, AKeyMadeWithoutAValueSaysWhyItWasNotMade)
{
    WriteText(Store(), "REGEDIT4\n\n");
    const TWriteProtect protect(Store());
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    const std::string message = MessageOf<EStreamError>([&] { reg.CloseKey(); });
    EXPECT_NE(message.find(Store()), std::string::npos) << message;
    EXPECT_EQ(Text(Store()), "REGEDIT4\n\n");
    EXPECT_FALSE(reg.OpenKey(kKey, false));
}

TEST_F(Registry, AWriteWithNoKeyOpenFailsWithItsName)
{
    TRegistry closed;
    EXPECT_EQ(MessageOf<ERegistryException>([&] { closed.WriteInteger("Left", 1); }), "'Left' の設定に失敗しました");
}

TEST_F(Registry, NoWriteWithoutTheLock)
{
    const std::string content = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey)
        + "]\n\"Top\"=dword:00000001\n";
    WriteText(Store(), content);
    // Another program sharing the store holds its lock, and keeps it.
    const int other = ::open(config.Path("pelnax").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.WriteInteger("Top", 2); }), "'Top' の設定に失敗しました");
    EXPECT_EQ(Read(kKey, "Top"), 1) << "reading needs no lock";
    ::close(other);
    Write(kKey, "Top", 2);
    EXPECT_EQ(Read(kKey, "Top"), 2);
}

struct TConfigRow {
    const char *Name;
    const char *XdgConfigHome; // not absolute: ignored
};

class RegistryHome : public Registry, public testing::WithParamInterface<TConfigRow> {};

TEST_P(RegistryHome, LivesInTheUsersConfigurationDirectory)
{
    TTempDir home;
    environment.Set("HOME", home.Root());
    environment.Set("XDG_CONFIG_HOME", GetParam().XdgConfigHome);
    Write(kKey, "Top", 5);
    EXPECT_EQ(Read(kKey, "Top"), 5);
    EXPECT_EQ(Text(home.Path(".config/pelnax/HKEY_LOCAL_MACHINE.reg")).find("REGEDIT4\n"), 0u);
}

INSTANTIATE_TEST_SUITE_P(XdgConfigHome, RegistryHome,
                         testing::Values(TConfigRow{"Empty", ""}, TConfigRow{"Relative", "relative/config"}),
                         RowName<TConfigRow>);

TEST_F(Registry, ConcurrentWritersNeverFailEachOtherNorLoseAValue)
{
    // In memory, so that the flushes are quick and only the writers meet.
    if (::access("/dev/shm", W_OK) == 0)
        environment.Set("TMPDIR", "/dev/shm");
    const TTempDir shared;
    environment.Set("XDG_CONFIG_HOME", shared.Root());
    constexpr int kWriters = 4, kWrites = 50;
    InProcessesSideBySide(kWriters, [](int w) {
        for (int i = 0; i < kWrites; ++i)
            Write(kKey, ("W" + std::to_string(w) + "_" + std::to_string(i)).c_str(), i);
    });
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(Read(kKey, ("W" + std::to_string(w) + "_" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(EntriesOf(shared.Path("pelnax")), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

// What a rewrite in place may leave after the text goes at the next write,
// but for the text's own line break and one blank line.
struct TPaddedRow {
    const char *Name;
    std::string Before;
    std::string After;
};

class RegistryPadded : public Registry, public testing::WithParamInterface<TPaddedRow> {};

TEST_P(RegistryPadded, IsCutToItsTextByTheNextWrite)
{
    WriteText(Store(), GetParam().Before);
    Write(kKey, "Top", 2);
    EXPECT_EQ(Text(Store()), GetParam().After);
}

std::vector<TPaddedRow> PaddedRows()
{
    const std::string key = "[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]";
    return {
        {"LineEndsOfACutThatFailed", "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000001\n\n\n\n\n",
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000002\n\n"},
        {"LineEndsAfterCrlfLineBreaks", "REGEDIT4\r\n\r\n" + key + "\r\n\"Top\"=dword:00000001\r\n\r\n\n\n\n",
         "REGEDIT4\r\n\r\n" + key + "\r\n\"Top\"=dword:00000002\r\n\r\n"},
        {"ZerosOfRoomTakenForATextThatNeverCame",
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000001\n" + std::string(5, '\0'),
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000002\n"},
    };
}

INSTANTIATE_TEST_SUITE_P(Padding, RegistryPadded, testing::ValuesIn(PaddedRows()), RowName<TPaddedRow>);

// A store grown in place first takes its room; where the file system cannot
// reserve it, the C library fills it with zeros itself. Its text cut anywhere
// in that room, as a power cut may leave it, still reads back as its values.
struct TZeroRoomRow {
    const char *Name;
    std::string Text;
    std::size_t Room;
};

class RegistryZeroRoom : public Registry, public testing::WithParamInterface<TZeroRoomRow> {};

TEST_P(RegistryZeroRoom, ReadsBackAsItsValuesWhereverTheRoomIsCut)
{
    const std::string filled = GetParam().Text + std::string(GetParam().Room, '\0');
    for (std::size_t length = GetParam().Text.size(); length <= filled.size(); ++length) {
        SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
        WriteText(Store(), filled.substr(0, length));
        EXPECT_EQ(Outcome(kKey, "Top"), "=300");
        EXPECT_EQ(Outcome(kKey, "Left"), "=-100");
        EXPECT_EQ(Outcome(kKey, "Width"), "=205");
        EXPECT_EQ(Outcome(kKey, "Height"), "=344");
    }
}

std::vector<TZeroRoomRow> ZeroRoomRows()
{
    const std::string key = "[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]";
    const std::string values = "\"Top\"=dword:0000012c\n\"Left\"=dword:ffffff9c\n\"Width\"=dword:000000cd\n"
                               "\"Height\"=dword:00000158";
    const std::string lf = "REGEDIT4\n\n" + key + "\n" + values + "\n\n";
    std::string crlf;
    for (const char c : lf)
        crlf.append(c == '\n' ? "\r\n" : std::string(1, c));
    return {
        {"AfterItsBlankLastLine", lf, 40},
        {"AfterItsLastValueLine", "REGEDIT4\n\n" + key + "\n" + values + "\n", 40},
        {"AfterCrlfLineBreaks", crlf, 40},
        // Room for more than one page: a file system without reservations fills it all.
        {"OfMoreThanAPage", lf, 5000},
    };
}

INSTANTIATE_TEST_SUITE_P(Zeros, RegistryZeroRoom, testing::ValuesIn(ZeroRoomRows()), RowName<TZeroRoomRow>);

// An append-only file can still be written through what has it open, but no
// longer cut: the kernel's own refusal, for root too.
bool SetAppendOnly(const std::string &path, bool on)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (set) {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return set;
}

// Runs `body` in a child process held on its way into its first ftruncate
// until `atCut` has run. The child's exit status (0 when `body` returned
// true), or nothing when it never came to a cut.
std::optional<int> HeldAtTheCut(const std::function<bool()> &body, const std::function<void()> &atCut)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(3);
        ::raise(SIGSTOP);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::intptr_t options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, reinterpret_cast<void *>(options));
    bool held = false;
    for (std::intptr_t signal = 0; !held;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void *>(signal));
        if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
            break;
        signal = WSTOPSIG(status) == (SIGTRAP | 0x80) ? 0 : WSTOPSIG(status);
        __ptrace_syscall_info call{};
        held = signal == 0 && ::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call) > 0
            && call.op == PTRACE_SYSCALL_INFO_ENTRY && call.entry.nr == SYS_ftruncate;
    }
    if (held) {
        atCut();
        ::ptrace(PTRACE_DETACH, child, nullptr, nullptr);
        ::waitpid(child, &status, 0);
    }
    if (!held || !WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

// A shorter store is padded with line ends in place before its cut. When
// the cut fails, every value is stored all the same; the next write of the
// same length cuts it.
TEST_F(Registry, AShorterStoreInPlaceWhoseCutFailsIsStoredAndCutNextTime)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making the store append-only needs root (CAP_LINUX_IMMUTABLE)";
    const std::string key = "[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]\n";
    const std::string old = "REGEDIT4\n\n" + key
        + "\"Top\"=\"a text where a double word belongs, and a long one\"\n"
          "\"Left\"=dword:00000002\n\n";
    WriteText(Store(), old);
    ASSERT_EQ(::link(Store().c_str(), config.Path("placements.reg").c_str()), 0); // so it is written in place
    const auto store = [] {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey(kKey, true);
        reg.WriteInteger("Top", 300);
        reg.WriteInteger("Left", 2400);
        reg.CloseKey();
    };
    bool appendOnly = false;
    const std::optional<int> status = HeldAtTheCut(
        [&] {
            try {
                store();
                return true;
            } catch (...) {
                return false;
            }
        },
        [&] { appendOnly = SetAppendOnly(Store(), true); });
    const bool cleared = SetAppendOnly(Store(), false);
    ASSERT_TRUE(status) << "the write never came to its cut";
    ASSERT_TRUE(appendOnly && cleared) << "the store could not be made append-only";
    EXPECT_EQ(*status, 0) << "a write that stored every value said it failed";
    const std::string stored = "REGEDIT4\n\n" + key + "\"Top\"=dword:0000012c\n\"Left\"=dword:00000960\n\n";
    EXPECT_EQ(Text(Store()), stored + std::string(old.size() - stored.size(), '\n')) << "not cut: padded";
    EXPECT_EQ(Read(kKey, "Top"), 300);
    EXPECT_EQ(Read(kKey, "Left"), 2400);
    store();
    EXPECT_EQ(Text(Store()), stored);
    EXPECT_EQ(Text(config.Path("placements.reg")), stored);
}

} // namespace
