// The registry accessor over its text store.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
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

std::vector<std::string> EntriesOf(const std::string &dir)
{
    // Hidden names are listed too, so a temporary or lock file left beside the store would show.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // The order of a directory iteration is unspecified, and the callers compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", config.Root().c_str(), 1);
        ::mkdir(config.Path("pelnax").c_str(), 0700);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // Holds only while XDG_CONFIG_HOME is as SetUp left it. Tests that point the variable
    // elsewhere build their own path.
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
        reg.CloseKey();
    }

    TempDir config;
};

TEST_F(Registry, CreatesTheKeyAndWritesTheExportFormat)
{
    ::rmdir(config.Path("pelnax").c_str()); // the store's directory is made on the first write
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Without the create flag a missing key is only reported; the check on Store() further down
    // would fail if this made a file.
    EXPECT_FALSE(reg.OpenKey(kKey, false));
    EXPECT_TRUE(reg.OpenKey("", false)) << "the root is there before any store";
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("Top", 300);
    // A negative number is stored as its 32-bit two's complement: 4294967296 - 100 = 4294967196,
    // which is ffffff9c. The 300 above is 256 + 44, so 0000012c.
    reg.WriteInteger("Left", -100);
    EXPECT_FALSE(std::filesystem::exists(Store())) << "the values go to the file together, on closing";
    reg.CloseKey();
    // Fixes the exact layout of a new store: header, blank line, the full key path with its root,
    // the values in the order they were written, and a closing blank line. SOFTWARE\ZUK gets no
    // section of its own, yet it opens below, because a key under it has one.
    EXPECT_EQ(Text(Store()), "REGEDIT4\n"
                             "\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n"
                             "\"Top\"=dword:0000012c\n"
                             "\"Left\"=dword:ffffff9c\n"
                             "\n");
    // Its parents exist with it; other roots have files of their own.
    EXPECT_TRUE(reg.OpenKey("SOFTWARE\\ZUK", false));
    // The same accessor goes on with another root. The path just written must not be found there.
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
                           "]\n\"Top\"=\"300\"\n\"Left\"=hex:2c,01,00,00\n\"Width\"=dword:00cb\n"
                           "\"Keep\"=dword:fffffffff\n");
    const struct {
        const char *key;
        const char *name;
        const char *message;
    } table[] = {
        {kKey, "Top", "'Top' のﾃﾞｰﾀ型が不正です"},       // text, not a double word
        {kKey, "Left", "'Left' のﾃﾞｰﾀ型が不正です"},     // binary
        {kKey, "Height", "'Height' の取得に失敗しました"}, // missing
        {kKey, "Keep", "'Keep' の取得に失敗しました"},     // its line spoilt: too many digits
        {"SOFTWARE\\NOSUCH", "Top", "'Top' の取得に失敗しました"}, // the key did not open
    };
    for (const auto &row : table)
        EXPECT_EQ(MessageOf<ERegistryException>([&] { Read(row.key, row.name); }), row.message) << row.key << " " << row.name;
    EXPECT_EQ(Read(kKey, "Width"), 203) << "short hex digits are a double word too";
}

TEST_F(Registry, ARewriteChangesOnlyTheLineOfTheValueWritten)
{
    // Store files as the registry editor and a person editing one leave them,
    // each read, then given Top = 2.
    const std::string key = "[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]";
    const std::string about = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]";
    const struct {
        const char *form;
        std::string before;
        std::string topRead; // Top as read before the write
        std::string after;
    } table[] = {
        {"a byte-order mark, blanks around '=', the type in capitals",
         "\xEF\xBB\xBFREGEDIT4\n\n" + key + "\n\"Top\" = DWORD:00000001\n\"Left\"\t=\tDword:00000005\n",
         "1",
         "\xEF\xBB\xBFREGEDIT4\n\n" + key + "\n\"Top\" = dword:00000002\n\"Left\"\t=\tDword:00000005\n"},
        {"CRLF, comments, other letter case, continued hex data, other types",
         "REGEDIT4\r\n\r\n; window places\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK]\r\n@=\"maker\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\software\\zuk\\zantore\\pelnax\\unit1]\r\n"
         "\"top\"=dword:00000001\r\n\"Note\"=\"say \\\"hi\\\" C:\\\\\"\r\n\"Blob\"=hex(2):41,00,\\\r\n  42,00\r\n\r\n"
         + about + "\r\n\"Top\"=dword:00000010\r\n",
         "1",
         "REGEDIT4\r\n\r\n; window places\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK]\r\n@=\"maker\"\r\n\r\n"
         "[HKEY_LOCAL_MACHINE\\software\\zuk\\zantore\\pelnax\\unit1]\r\n"
         "\"top\"=dword:00000002\r\n\"Note\"=\"say \\\"hi\\\" C:\\\\\"\r\n\"Blob\"=hex(2):41,00,\\\r\n  42,00\r\n\r\n"
         + about + "\r\n\"Top\"=dword:00000010\r\n"},
        {"lines it does not read: a deletion, a typo, a newer type, a spoilt value",
         "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\OLD]\n\n" + key
             + "\nTop=7\n\"Width\"=qword:0000000000000001\n\"Left\"=dword:-1\n\"Top\"=dword:00000001\n"
               "\"Height\"=dword:1234567890\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n\"Top\"=dword:00000009\n",
         "1",
         "REGEDIT4\n\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\OLD]\n\n" + key
             + "\nTop=7\n\"Width\"=qword:0000000000000001\n\"Left\"=dword:-1\n\"Top\"=dword:00000002\n"
               "\"Height\"=dword:1234567890\n[HKEY_LOCAL_MACHINE\\SOFTWARE\n\"Top\"=dword:00000009\n"},
        {"a value of another type over continued lines, replaced whole",
         "REGEDIT4\n\n" + key + "\n\"Top\"=hex:01,\\\n    02\n\"Left\"=dword:00000005\n",
         "'Top' のﾃﾞｰﾀ型が不正です",
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000002\n\"Left\"=dword:00000005\n"},
        {"a new value at the end of its key, the last line without its break",
         "REGEDIT4\r\n\r\n" + key + "\r\n\"Left\"=dword:00000005",
         "'Top' の取得に失敗しました",
         "REGEDIT4\r\n\r\n" + key + "\r\n\"Left\"=dword:00000005\r\n\"Top\"=dword:00000002\r\n"},
        {"empty data that ends the file, without a line break",
         "REGEDIT4\n\n" + key + "\n\"Top\"=",
         "'Top' の取得に失敗しました",
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000002"},
        {"a new value after data that would go on past the end, set off by a blank line",
         "REGEDIT4\n\n" + key + "\n\"Blob\"=hex:01,\\\n",
         "'Top' の取得に失敗しました",
         "REGEDIT4\n\n" + key + "\n\"Blob\"=hex:01,\\\n\n\"Top\"=dword:00000002\n"},
        {"a new value after the key's last value, before what follows it",
         "REGEDIT4\n\n" + key + "\n\"Left\"=dword:00000005\n\n; the about box\n" + about + "\n\"Top\"=dword:00000010\n",
         "'Top' の取得に失敗しました",
         "REGEDIT4\n\n" + key + "\n\"Left\"=dword:00000005\n\"Top\"=dword:00000002\n\n; the about box\n" + about
             + "\n\"Top\"=dword:00000010\n"},
        {"a new key at the end of the file; another root's key is not ours",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + std::string(kKey) + "]\n\"Top\"=dword:00000009\n",
         "'Top' の取得に失敗しました",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\" + std::string(kKey) + "]\n\"Top\"=dword:00000009\n\n" + key
             + "\n\"Top\"=dword:00000002\n\n"},
        {"a key in two sections: the later value counts and is the one written",
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000001\n\n" + key + "\n\"Top\"=dword:00000003\n",
         "3",
         "REGEDIT4\n\n" + key + "\n\"Top\"=dword:00000001\n\n" + key + "\n\"Top\"=dword:00000002\n"},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.form);
        WriteText(Store(), row.before);
        const std::string message = MessageOf<ERegistryException>([&] { EXPECT_EQ(std::to_string(Read(kKey, "Top")), row.topRead); });
        if (!message.empty()) {
            EXPECT_EQ(message, row.topRead);
        }
        Write(kKey, "Top", 2);
        EXPECT_EQ(Text(Store()), row.after);
        EXPECT_EQ(Read(kKey, "Top"), 2);
    }
    // What the blanks, the capitals and the continued lines hold reads as it did.
    WriteText(Store(), table[0].after);
    EXPECT_EQ(Read(kKey, "Left"), 5);
    WriteText(Store(), table[1].after);
    EXPECT_EQ(Read("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman", "Top"), 16);
    EXPECT_EQ(config.Entries(), std::vector<std::string>{"pelnax"});
    EXPECT_EQ(EntriesOf(config.Path("pelnax")), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
}

TEST_F(Registry, OnlyAFileThatIsNoRegistryExportIsDamaged)
{
    const std::string damaged[] = {
        "",                                                    // empty
        "\"Top\"=dword:00000001\n",                            // no header
        "Windows Registry Editor Version 5.00\n",              // another format
        std::string("\x89PNG\r\n\x1a\n\0\0", 10),              // not text
    };
    std::vector<std::string> kept;
    for (const std::string &content : damaged) {
        WriteText(Store(), content);
        EXPECT_EQ(MessageOf<ERegistryException>([] { Read(kKey, "Top"); }), "'Top' の取得に失敗しました") << content;
        Write(kKey, "Top", 7);
        EXPECT_EQ(Read(kKey, "Top"), 7) << content;
        // Each damaged file is kept under a name of its own, none over another.
        kept.push_back(content);
        const std::string first = config.Path("pelnax/HKEY_LOCAL_MACHINE.reg.damaged");
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(Text(first + (i ? "." + std::to_string(i) : "")), kept[i]) << i;
    }
    // One far larger than any store is not even read.
    const std::string huge = Store();
    WriteText(huge, "REGEDIT4\n\n");
    ASSERT_EQ(::truncate(huge.c_str(), (64 << 20) + 1), 0);
    EXPECT_EQ(MessageOf<ERegistryException>([] { Read(kKey, "Top"); }), "'Top' の取得に失敗しました");
    Write(kKey, "Top", 8);
    EXPECT_EQ(Read(kKey, "Top"), 8);
    struct stat st {};
    ASSERT_EQ(::stat(config.Path("pelnax/HKEY_LOCAL_MACHINE.reg.damaged.4").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, (64 << 20) + 1);
}

TEST_F(Registry, AStoreThatCannotBeReadIsNeitherDamagedNorReplaced)
{
    // Each a real failure of the open, the status or the read.
    const std::string store = Store();
    const struct {
        const char *what;
        std::function<void()> make;
    } table[] = {
        {"read fails with EIO", [&] { ASSERT_EQ(::symlink("/proc/self/mem", store.c_str()), 0); }},
        {"open fails with ELOOP", [&] { ASSERT_EQ(::symlink(store.c_str(), store.c_str()), 0); }},
        {"a directory", [&] { ASSERT_EQ(::mkdir(store.c_str(), 0700), 0); }},
        {"a FIFO, never read", [&] { ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0); }},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        row.make();
        struct stat before {};
        ASSERT_EQ(::lstat(store.c_str(), &before), 0);
        EXPECT_EQ(MessageOf<ERegistryException>([] { Read(kKey, "Top"); }), "'Top' の取得に失敗しました");
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        EXPECT_FALSE(reg.OpenKey(kKey, true));
        EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.WriteInteger("Top", 1); }), "'Top' の設定に失敗しました");
        struct stat after {};
        ASSERT_EQ(::lstat(store.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(EntriesOf(config.Path("pelnax")), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
        std::filesystem::remove(store);
    }
}

TEST_F(Registry, AStoreThatRefusesWritesFailsWithTheFirstValueName)
{
    const std::string existing = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]\n";
    for (const std::string &content : {std::string("REGEDIT4\n\n"), existing}) {
        WriteText(Store(), content);
        const WriteProtect protect(Store());
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger("Top", 1);
        reg.WriteInteger("Left", 2); // all four go to the file together, when the key is closed
        EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.CloseKey(); }), "'Top' の設定に失敗しました");
        EXPECT_EQ(Text(Store()), content);
    }
    TRegistry closed;
    EXPECT_EQ(MessageOf<ERegistryException>([&] { closed.WriteInteger("Left", 1); }), "'Left' の設定に失敗しました");
}

TEST_F(Registry, NoWriteWithoutTheLock)
{
    const std::string content = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]\n\"Top\"=dword:00000001\n";
    WriteText(Store(), content);
    // Another program sharing the store holds its lock, and keeps it.
    const int other = ::open(config.Path("pelnax").c_str(), O_RDONLY | O_DIRECTORY);
    // flock ties the lock to this opening of the directory, so it shuts out the accessor in the
    // same process just as it would another program.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    // Opening for writing needs the lock and gives up while it is held; the write after it then
    // fails under its value's name.
    EXPECT_FALSE(reg.OpenKey(kKey, true));
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.WriteInteger("Top", 2); }), "'Top' の設定に失敗しました");
    EXPECT_EQ(Read(kKey, "Top"), 1) << "reading needs no lock";
    ::close(other);
    // Closing the descriptor has released the lock, so the same write now goes through.
    Write(kKey, "Top", 2);
    EXPECT_EQ(Read(kKey, "Top"), 2);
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

TEST_F(Registry, ConcurrentWritersNeverFailEachOtherNorLoseAValue)
{
    // In memory, so that the flushes are quick and only the writers meet.
    std::string shared = "/dev/shm/pelnax-store-XXXXXX";
    ASSERT_NE(::mkdtemp(shared.data()), nullptr);
    ::setenv("XDG_CONFIG_HOME", shared.c_str(), 1);
    constexpr int kWriters = 4, kWrites = 50;
    InProcessesSideBySide(kWriters, [](int w) {
        for (int i = 0; i < kWrites; ++i)
            Write(kKey, ("W" + std::to_string(w) + "_" + std::to_string(i)).c_str(), i);
    });
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(Read(kKey, ("W" + std::to_string(w) + "_" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(EntriesOf(shared + "/pelnax"), std::vector<std::string>{"HKEY_LOCAL_MACHINE.reg"});
    std::filesystem::remove_all(shared);
}

} // namespace
