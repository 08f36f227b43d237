// The registry accessor over its text store.

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "platform/core/registry.h"

namespace {

const char kKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1";

std::string Text(const std::string &path)
{
    const Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string &path, const std::string &text)
{
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
        ::mkdir(config.Path("pelnax").c_str(), 0700);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    std::string Store() const { return config.Path("pelnax/HKEY_LOCAL_MACHINE.reg"); }

    static std::int32_t Read(const char *key, const char *name)
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey(key, false);
        return reg.ReadInteger(name);
    }
    static void Write(const char *key, const char *name, std::int32_t value)
    {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey(key, true);
        reg.WriteInteger(name, value);
    }

    TempDir config;
};

TEST_F(Registry, CreatesTheKeyAndWritesTheExportFormat)
{
    ::rmdir(config.Path("pelnax").c_str()); // the store's directory is made on the first write
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Top", 300);
    reg.WriteInteger("Left", -100);
    reg.CloseKey();
    EXPECT_EQ(Text(Store()), "REGEDIT4\n"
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

TEST_F(Registry, IntegersRoundTripThroughTheirDoubleWord)
{
    const struct {
        std::int32_t value;
        const char *stored;
    } table[] = {{300, "dword:0000012c"}, {0, "dword:00000000"},       {-1, "dword:ffffffff"},
                 {-100, "dword:ffffff9c"}, {INT_MIN, "dword:80000000"}, {INT_MAX, "dword:7fffffff"}};
    for (const auto &[value, stored] : table) {
        Write(kKey, "Top", value);
        EXPECT_NE(Text(Store()).find(std::string("\"Top\"=") + stored + "\n"), std::string::npos) << value;
        EXPECT_EQ(Read(kKey, "Top"), value);
    }
}

TEST_F(Registry, ReadFailuresHaveThePlatformTexts)
{
    WriteText(Store(), "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey) +
                           "]\n\"Top\"=\"300\"\n\"Left\"=hex:2c,01,00,00\n\"Width\"=dword:00cb\n");
    const struct {
        const char *key;
        const char *name;
        const char *message;
    } table[] = {
        {kKey, "Top", "'Top' のﾃﾞｰﾀ型が不正です"},       // text, not a double word
        {kKey, "Left", "'Left' のﾃﾞｰﾀ型が不正です"},     // binary
        {kKey, "Height", "'Height' の取得に失敗しました"}, // missing
        {"SOFTWARE\\NOSUCH", "Top", "'Top' の取得に失敗しました"}, // the key did not open
    };
    for (const auto &row : table)
        EXPECT_EQ(MessageOf<ERegistryException>([&] { Read(row.key, row.name); }), row.message) << row.key << " " << row.name;
    EXPECT_EQ(Read(kKey, "Width"), 203) << "short hex digits are a double word too";
}

TEST_F(Registry, AWriteKeepsEveryOtherKeyAndValue)
{
    // As a person might leave it: CRLF lines, a comment, other letter case,
    // the parents' own sections, data of types we never read.
    WriteText(Store(), "REGEDIT4\r\n\r\n"
                       "; window places\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK]\r\n"
                       "@=\"maker\"\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\software\\zuk\\zantore\\pelnax\\unit1]\r\n"
                       "\"top\"=dword:00000001\r\n"
                       "\"Note\"=\"say \\\"hi\\\" C:\\\\\"\r\n"
                       "\"Blob\"=hex(2):41,00,\\\r\n"
                       "  42,00\r\n"
                       "\r\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]\r\n"
                       "\"Top\"=dword:00000010\r\n");
    EXPECT_EQ(Read(kKey, "Top"), 1);
    Write(kKey, "Top", 2);
    Write(kKey, "Left", 3);
    EXPECT_EQ(Text(Store()), "REGEDIT4\n"
                             "\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK]\n"
                             "@=\"maker\"\n"
                             "\n"
                             "[HKEY_LOCAL_MACHINE\\software\\zuk\\zantore\\pelnax\\unit1]\n"
                             "\"top\"=dword:00000002\n"
                             "\"Note\"=\"say \\\"hi\\\" C:\\\\\"\n"
                             "\"Blob\"=hex(2):41,00,42,00\n"
                             "\"Left\"=dword:00000003\n"
                             "\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]\n"
                             "\"Top\"=dword:00000010\n"
                             "\n");
    EXPECT_EQ(config.Entries(), std::vector<std::string>{"pelnax"});
    EXPECT_EQ(Read("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman", "Top"), 16);
}

TEST_F(Registry, ADamagedStoreReadsAsAbsentAndIsKeptAsideByTheNextWrite)
{
    const std::string good = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]\n\"Top\"=dword:00000001\n";
    const std::string damaged[] = {
        "",                                                  // empty
        "\"Top\"=dword:00000001\n",                          // no header
        "REGEDIT4\n\"Top\"=dword:00000001\n",                 // a value outside any key
        good + "\"Left\"=dword:1234567890\n",                // too many digits
        good + "\"Left\"=dword:-1\n",                        // not hex
        good + "\"Left=dword:00000001\n",                    // unterminated name
        good + "\"Left\"=\"open\n",                          // unterminated text
        good + "\"Left\"=hex:1,2\n",                         // bytes of one digit
        good + "[HKEY_CURRENT_USER\\SOFTWARE]\n",             // another root
        good + "[HKEY_LOCAL_MACHINE\\SOFTWARE\n",             // unclosed section
        good + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\\ZUK]\n",      // empty key name
        good + "Left=1\n",                                   // not the format at all
        std::string("\x89PNG\r\n\x1a\n\0\0", 10),            // not text
    };
    for (const std::string &content : damaged) {
        WriteText(Store(), content);
        EXPECT_EQ(MessageOf<ERegistryException>([] { Read(kKey, "Top"); }), "'Top' の取得に失敗しました") << content;
        Write(kKey, "Top", 7);
        EXPECT_EQ(Text(config.Path("pelnax/HKEY_LOCAL_MACHINE.reg.damaged")), content);
        EXPECT_EQ(Read(kKey, "Top"), 7) << content;
        EXPECT_EQ(Text(Store()).find("Left"), std::string::npos) << content;
    }
}

TEST_F(Registry, AStoreThatRefusesWritesFailsWithTheValueName)
{
    const std::string existing = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]\n";
    for (const std::string &content : {std::string("REGEDIT4\n\n"), existing}) {
        WriteText(Store(), content);
        const WriteProtect protect(Store());
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        EXPECT_EQ(reg.OpenKey(kKey, true), content == existing); // creating the key is a write too
        EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.WriteInteger("Top", 1); }), "'Top' の設定に失敗しました");
        EXPECT_EQ(Text(Store()), content);
    }
    TRegistry closed;
    EXPECT_EQ(MessageOf<ERegistryException>([&] { closed.WriteInteger("Left", 1); }), "'Left' の設定に失敗しました");
}

TEST_F(Registry, LivesInTheUsersConfigurationDirectory)
{
    TempDir home;
    const char *savedHome = std::getenv("HOME");
    const std::optional<std::string> restoreHome = savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
    ::setenv("HOME", home.Root().c_str(), 1);
    for (const char *xdg : {"", "relative/config"}) { // not absolute: ignored
        ::setenv("XDG_CONFIG_HOME", xdg, 1);
        Write(kKey, "Top", 5);
        EXPECT_EQ(Read(kKey, "Top"), 5);
    }
    EXPECT_EQ(Text(home.Path(".config/pelnax/HKEY_LOCAL_MACHINE.reg")).find("REGEDIT4\n"), 0u);
    if (restoreHome)
        ::setenv("HOME", restoreHome->c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST_F(Registry, ConcurrentWritersLoseNoValue)
{
    constexpr int kWriters = 4, kWrites = 20;
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int i = 0; i < kWrites; ++i)
                Write(kKey, ("W" + std::to_string(w) + "_" + std::to_string(i)).c_str(), i);
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(Read(kKey, ("W" + std::to_string(w) + "_" + std::to_string(i)).c_str()), i);
}

} // namespace
