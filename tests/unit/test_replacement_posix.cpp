// What replacing a file keeps of what others see of it: a second process that
// holds it open, its ACL, extended attributes and group, a symbolic link that
// cannot be followed, other people's files beside it, and a text rewritten in
// place that gets shorter or longer.

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "platform/core/files/filehandle.h"
#include "platform/core/files/replacement.h"
#include "platform/core/files/copy.h"
#include "platform/core/store/registry.h"

namespace {

constexpr gid_t kGames = 60; // a group nobody is not in

TBytes AsBytes(const std::string &s)
{
    return TBytes(s.begin(), s.end());
}

struct stat StatOf(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// What `command` prints, standard error included.
std::string Output(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(("{ " + command + "; } 2>&1").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

// The driver's exit status, or -1 when it was killed.
int StatusOf(int status)
{
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGKILL ? -1 : -2;
    const int code = WEXITSTATUS(status);
    return code == 128 + SIGKILL ? -1 : code;
}

// Runs fileutil_driver with `arguments`, its standard input from `input`,
// after `prefix` (strace, setpriv); returns StatusOf.
int Drive(const std::string &prefix, const std::string &arguments, const std::string &input = "/dev/null",
          const std::string &errors = "/dev/null")
{
    const std::string command = kUntracedLeakCheck + prefix + " " FILEUTIL_DRIVER " " + arguments + " <" + input
        + " 2>" + errors;
    return StatusOf(std::system(command.c_str()));
}

// ---- A second process holding the save open, as the game holds it.

// Opens the file with `flags`, then, once asked, reads it through what it
// opened and hands that over: what the holder sees of the file.
class THolder {
public:
    THolder(const std::string &path, int flags)
    {
        int ask[2], answer[2];
        if (::pipe(ask) != 0 || ::pipe(answer) != 0)
            throw std::runtime_error("pipe failed");
        FChild = ::fork();
        if (FChild == 0) {
            ::close(ask[1]);
            ::close(answer[0]);
            const int fd = ::open(path.c_str(), flags);
            char c = fd >= 0 ? 'y' : 'n';
            if (::write(answer[1], &c, 1) != 1 || ::read(ask[0], &c, 1) != 1)
                ::_exit(1);
            char chunk[4096];
            for (off_t at = 0;;) {
                const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
                if (n <= 0 || ::write(answer[1], chunk, static_cast<std::size_t>(n)) != n)
                    ::_exit(n == 0 ? 0 : 1);
                at += n;
            }
        }
        ::close(ask[0]);
        ::close(answer[1]);
        FAsk = ask[1];
        FAnswer = answer[0];
        char opened = 0;
        if (::read(FAnswer, &opened, 1) != 1 || opened != 'y')
            throw std::runtime_error("the holder could not open " + path);
    }
    ~THolder()
    {
        ::close(FAsk);
        ::close(FAnswer);
        ::kill(FChild, SIGKILL);
        ::waitpid(FChild, nullptr, 0);
    }
    THolder(const THolder &) = delete;
    THolder &operator=(const THolder &) = delete;

    TBytes Sees()
    {
        TBytes seen;
        if (::write(FAsk, "r", 1) != 1)
            return seen;
        unsigned char chunk[4096];
        for (ssize_t n; (n = ::read(FAnswer, chunk, sizeof chunk)) > 0;)
            seen.insert(seen.end(), chunk, chunk + n);
        return seen;
    }

private:
    pid_t FChild = -1;
    int FAsk = -1, FAnswer = -1;
};

struct THolding {
    const char *Label;
    int Flags; // how the second process has it open; -1: it does not
};

void PrintTo(const THolding &h, std::ostream *out)
{
    *out << h.Label;
}

class HeldOpen : public testing::TestWithParam<THolding> {};

TEST_P(HeldOpen, TheHolderSeesTheNewContentInTheFileOfThatName)
{
    TTempDir dir;
    const std::string path = dir.Path("DATA1.ztv");
    const TBytes old = Pattern(5000, 1), next = Pattern(5000, 2);
    WriteBytes(path, old);
    const ino_t before = StatOf(path).st_ino;
    std::optional<THolder> holder;
    if (GetParam().Flags >= 0)
        holder.emplace(path, GetParam().Flags);

    ReplaceFileContent(path, next.data(), next.size());
    EXPECT_EQ(ReadBytes(path), next);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"DATA1.ztv"});
    if (holder) {
        EXPECT_EQ(StatOf(path).st_ino, before) << "renamed over a file another process holds";
        EXPECT_EQ(holder->Sees(), next);
    } else {
        // Proves that the lease is really taken where no one holds the file.
        EXPECT_NE(StatOf(path).st_ino, before) << "a file no one holds is replaced whole, by a rename";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldOpen,
                         testing::Values(THolding{"ByNoOne", -1}, THolding{"ByAReader", O_RDONLY},
                                         THolding{"ByAWriter", O_RDWR}),
                         [](const auto &info) { return std::string(info.param.Label); });

// ---- Group, ACL and extended attributes.

// Owner, group, permission bits, ACL and user attributes, as the tools show them.
std::string Attributes(const std::string &path)
{
    return Output("stat -c '%u:%g %a' " + path + "; getfacl -cE " + path + "; getfattr -d --absolute-names " + path
                  + " | sed 1d");
}

struct TCarried {
    const char *Label;
    std::function<void(const TTempDir &dir, const std::string &save)> Setup;
    const char *Shown;  // what Attributes shows of the save, so that the comparison is known to see it
    bool AsNobody;      // writes as uid and gid 65534, which may not give a file group 60
    bool BackUpCarries; // the backup can take all of them too
};

void PrintTo(const TCarried &c, std::ostream *out)
{
    *out << c.Label;
}

class Carries : public testing::TestWithParam<TCarried> {};

void Shell(const std::string &command)
{
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_P(Carries, TheSaveKeepsThemAndTheBackupLetsNoOneMoreIn)
{
    const TCarried &c = GetParam();
    if (c.AsNobody && ::geteuid() != 0)
        GTEST_SKIP() << "a save of a group its writer is not in needs root to make";
    TTempDir dir, input;
    const std::string save = dir.Path("DATA1.ztv"), backUp = dir.Path("DATA1.BAK"), next = input.Path("next");
    WriteBytes(save, Pattern(300, 1));
    WriteBytes(next, Pattern(300, 2));
    ASSERT_EQ(::chmod(save.c_str(), 0640), 0);
    ASSERT_NO_FATAL_FAILURE(c.Setup(dir, save));
    const std::string before = Attributes(save);
    ASSERT_NE(before.find(c.Shown), std::string::npos) << before;
    if (c.AsNobody) {
        ASSERT_EQ(::chown(dir.Root().c_str(), kNobody, kNobody), 0);
    }
    const std::string as = c.AsNobody ? kAsNobody : "";

    ASSERT_EQ(Drive(as, "copy " + save + " " + backUp), 0);
    ASSERT_EQ(Drive(as, "save " + save, next), 0);
    EXPECT_EQ(ReadBytes(save), Pattern(300, 2));
    EXPECT_EQ(Attributes(save), before);
    EXPECT_EQ(ReadBytes(backUp), Pattern(300, 1));
    if (c.BackUpCarries) {
        EXPECT_EQ(Attributes(backUp), before);
    } else {
        const struct stat st = StatOf(backUp);
        EXPECT_NE(st.st_gid, kGames);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "the save's group rights went to another group";
    }
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"DATA1.BAK", "DATA1.ztv"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Carries,
    testing::Values(
        TCarried{"AnAcl",
                 [](const TTempDir &, const std::string &save) { Shell("setfacl -m u:nobody:rw-,m::rw- " + save); },
                 "user:nobody:rw-", false, true},
        TCarried{"AUserAttribute",
                 [](const TTempDir &, const std::string &save) {
                     Shell("setfattr -n user.pelnax.note -v kept " + save);
                 },
                 "user.pelnax.note=\"kept\"", false, true},
        // The new file would inherit the folder's default ACL, which the save never had.
        TCarried{"NoAclInAFolderWithADefaultOne",
                 [](const TTempDir &dir, const std::string &) { Shell("setfacl -d -m u:nobody:rw- " + dir.Root()); },
                 "group::r--", false, true},
        TCarried{"AGroupTheWriterIsNotIn",
                 [](const TTempDir &, const std::string &save) {
                     ASSERT_EQ(::chown(save.c_str(), kNobody, kGames), 0);
                     ASSERT_EQ(::chmod(save.c_str(), 0660), 0);
                 },
                 "65534:60 660", true, false}),
    [](const auto &info) { return std::string(info.param.Label); });

// ---- A symbolic link that cannot be followed to its end.

// The symbolic link `link` to a file below its folder whose path is longer
// than PATH_MAX: the kernel follows the link, realpath cannot name where it
// ends. Made and removed through directory handles, for no path reaches it whole.
class TFileBeyondPathMax {
public:
    TFileBeyondPathMax(const std::string &link, const TBytes &content)
    {
        const std::string folder = link.substr(0, link.rfind('/'));
        FDirs.push_back(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        std::string relative;
        for (std::size_t left = PATH_MAX - 16; left > 1;) {
            const std::string part(std::min<std::size_t>(left - 1, NAME_MAX), 'd');
            EXPECT_EQ(::mkdirat(FDirs.back(), part.c_str(), 0755), 0);
            FDirs.push_back(::openat(FDirs.back(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            FParts.push_back(part);
            relative += part + "/";
            left -= part.size() + 1;
        }
        const int fd = ::openat(FDirs.back(), kName, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        EXPECT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        ::close(fd);
        EXPECT_EQ(::symlink((relative + kName).c_str(), link.c_str()), 0);
        EXPECT_GE(folder.size() + 1 + relative.size() + sizeof kName, std::size_t(PATH_MAX));
    }
    ~TFileBeyondPathMax()
    {
        ::unlinkat(FDirs.back(), kName, 0);
        for (std::size_t i = FDirs.size() - 1; i > 0; --i) {
            ::close(FDirs[i]);
            ::unlinkat(FDirs[i - 1], FParts[i - 1].c_str(), AT_REMOVEDIR);
        }
        ::close(FDirs[0]);
    }
    TFileBeyondPathMax(const TFileBeyondPathMax &) = delete;
    TFileBeyondPathMax &operator=(const TFileBeyondPathMax &) = delete;

private:
    static constexpr char kName[] = "DATA1.ztv";
    std::vector<int> FDirs;          // the folder of the link, then each one below it
    std::vector<std::string> FParts; // the names of those below it
};

TEST(UnresolvableLink, FailsTheSaveAndTheBackupAndStaysALink)
{
    TTempDir dir;
    const TBytes old = Pattern(100, 1), next = Pattern(100, 2);
    WriteBytes(dir.Path("DATA1.ztv"), old);
    const std::string link = dir.Path("link.ztv");
    const TFileBeyondPathMax beyond(link, old);
    ASSERT_EQ(ReadBytes(link), old) << "the kernel follows the link";

    EXPECT_EQ(MessageOf<EFCreateError>([&] { ReplaceFileContent(link, next.data(), next.size()); }),
              FormatS("ﾌｧｲﾙ %s を作成できません", link));
    EXPECT_FALSE(CopyFileReplacing(dir.Path("DATA1.ztv"), link));
    EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
    EXPECT_EQ(ReadBytes(link), old);
}

TEST(UnresolvableLink, FailsTheStoreWriteAndStaysALink)
{
    TTempDir config;
    ASSERT_EQ(::mkdir(config.Path("pelnax").c_str(), 0700), 0);
    const std::string store = "REGEDIT4\n\n";
    const std::string link = config.Path("pelnax/HKEY_LOCAL_MACHINE.reg");
    const TFileBeyondPathMax beyond(link, AsBytes(store));
    TScopedEnvironment environment;
    environment.Set("XDG_CONFIG_HOME", config.Root());
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    ASSERT_TRUE(reg.OpenKey("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1", true));
    reg.WriteInteger("Top", 1);
    EXPECT_EQ(MessageOf<ERegistryException>([&] { reg.CloseKey(); }), "'Top' の設定に失敗しました");
    EXPECT_TRUE(S_ISLNK(StatOf(link).st_mode));
    EXPECT_EQ(TextOf(link), store);
}

// ---- One system call failed for real: strace fails it in fileutil_driver.

enum class TSetup { Plain, SymbolicLink, HardLink };

struct TInjected {
    const char *Label;
    TSetup Setup;
    const char *Verb; // the driver's: "save" or "text"
    std::string Old, Next;
    const char *Strace;  // what to trace and fail; %s is the path given to the driver, %F its folder
    const char *Failed;  // the start of the traced call that must have failed, or of one never made
    bool Made;           // whether that call is made at all
    int Status;          // the driver's, -1 when killed
    const char *Message; // its text on failing, %s for the path
    std::string After;   // the file's content afterwards
};

void PrintTo(const TInjected &c, std::ostream *out)
{
    *out << c.Label;
}

class InjectedFaults : public testing::TestWithParam<TInjected> {};

TEST_P(InjectedFaults, LeaveTheFileOldOrNewAndAsItWas)
{
    const TInjected &c = GetParam();
    TTempDir dir, scratch;
    const std::string file = dir.Path("DATA1.ztv"), log = scratch.Path("strace.log"), next = scratch.Path("next"),
                      errors = scratch.Path("errors");
    WriteBytes(file, AsBytes(c.Old));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    WriteBytes(next, AsBytes(c.Next));
    std::vector<std::string> names = {"DATA1.ztv"};
    std::string path = file;
    if (c.Setup == TSetup::SymbolicLink) {
        path = dir.Path("link.ztv");
        ASSERT_EQ(::symlink("DATA1.ztv", path.c_str()), 0);
        names.push_back("link.ztv");
    } else if (c.Setup == TSetup::HardLink) {
        ASSERT_EQ(::link(file.c_str(), dir.Path("other.ztv").c_str()), 0);
        names.push_back("other.ztv");
    }

    std::string options = c.Strace;
    if (const auto folder = options.find("%F"); folder != std::string::npos)
        options.replace(folder, 2, dir.Root());
    const std::string strace = "strace -qq -o " + log + " " + FormatS(options, path);
    EXPECT_EQ(Drive(strace, std::string(c.Verb) + " " + path, next, errors), c.Status) << strace;
    const std::string traced = TextOf(log);
    const std::string call = FormatS(c.Failed, path);
    bool seen = false;
    for (std::istringstream lines(traced); !seen;) {
        std::string line;
        if (!std::getline(lines, line))
            break;
        // A call killed never returns, to be marked as injected.
        seen = line.starts_with(call) && (c.Status == -1 || line.find("(INJECTED)") != std::string::npos);
    }
    EXPECT_EQ(seen, c.Made) << call << "\n" << traced;
    if (c.Status == 1) {
        EXPECT_TRUE(TextOf(errors).ends_with(FormatS(c.Message, path) + "\n"))
            << TextOf(errors); // after strace's own
    }

    EXPECT_EQ(TextOf(file), c.After);
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0640u);
    if (c.Setup == TSetup::SymbolicLink) {
        EXPECT_TRUE(S_ISLNK(StatOf(path).st_mode));
    }
    if (c.Setup == TSetup::HardLink) {
        EXPECT_EQ(TextOf(dir.Path("other.ztv")), c.After);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Entries(), names);
}

const std::string kLongStore = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK]\n\"Top\"=\"longer than a dword\"\n";
const std::string kShortStore = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK]\n\"Top\"=dword:0000012c\n";
const std::string kPaddedStore = kShortStore + std::string(kLongStore.size() - kShortStore.size(), '\n');
const char kNotCreated[] = "ﾌｧｲﾙ %s を作成できません";

INSTANTIATE_TEST_SUITE_P(
    Cases, InjectedFaults,
    testing::Values(
        // Not knowing whether the save is a link, or where it leads, the write
        // would replace the link itself.
        // The first call in the link's folder opens the link itself.
        TInjected{"LinkNotLookedAt", TSetup::SymbolicLink, "save", "old save", "new save",
                  "-P %F -e trace=openat -e inject=openat:error=EIO:when=1", "openat(", true, 1, kNotCreated,
                  "old save"},
        TInjected{"LinkNotRead", TSetup::SymbolicLink, "save", "old save", "new save",
                  "-e trace=readlinkat -e inject=readlinkat:error=EACCES:when=1", "readlinkat(", true, 1, kNotCreated,
                  "old save"},
        // A shorter store in place is padded with line ends before its cut:
        // however the cut fails, it reads as the new one, and is stored.
        TInjected{"StoreCutFails", TSetup::HardLink, "text", kLongStore, kShortStore,
                  "-e trace=ftruncate -e inject=ftruncate:error=EIO", "ftruncate(", true, 0, "", kPaddedStore},
        TInjected{"StoreKilledAtItsCut", TSetup::HardLink, "text", kLongStore, kShortStore,
                  "-e trace=ftruncate -e inject=ftruncate:signal=KILL", "ftruncate(", true, -1, "", kPaddedStore},
        // A longer one takes its room first, with line ends where none can be reserved.
        TInjected{"StoreGrownWhereNoRoomCanBeReserved", TSetup::HardLink, "text", kShortStore, kLongStore,
                  "-e trace=fallocate -e inject=fallocate:error=EINVAL", "fallocate(", true, 0, "", kLongStore},
        // A save keeps its bytes exact; of the same length it needs no cut.
        TInjected{"SameLengthInPlaceNeedsNoCut", TSetup::HardLink, "save", "old save", "new save",
                  "-e trace=ftruncate -e inject=ftruncate:error=EIO", "ftruncate(", false, 0, "", "new save"},
        // What cannot be carried over to a new file is kept by writing in place.
        TInjected{"PermissionBitsNotCarried", TSetup::Plain, "save", "old save", "new save",
                  "-e trace=fchmod -e inject=fchmod:error=EPERM", "fchmod(", true, 0, "", "new save"},
        TInjected{"AttributesNotListed", TSetup::Plain, "save", "old save", "new save",
                  "-e trace=flistxattr -e inject=flistxattr:error=EIO", "flistxattr(", true, 0, "", "new save"}),
    [](const auto &info) { return std::string(info.param.Label); });

// Which step a save says failed, for one call failed by strace (a write
// that fails is in StepsOfAFailure: under a sanitizer, the first write to
// fail here would be the sanitizer's own).
struct TInjectedStep {
    const char *Label;
    bool HardLink; // written in place, then, not renamed over
    const char *Strace;
    TFileFailure Failure;
};

void PrintTo(const TInjectedStep &c, std::ostream *out)
{
    *out << c.Label;
}

class InjectedSteps : public testing::TestWithParam<TInjectedStep> {};

TEST_P(InjectedSteps, AreTheStepsThatFailed)
{
    const TInjectedStep &c = GetParam();
    TTempDir dir, scratch;
    const std::string file = dir.Path("DATA1.ztv"), next = scratch.Path("next"), errors = scratch.Path("errors");
    WriteBytes(file, AsBytes("a longer old save"));
    WriteBytes(next, AsBytes("new save"));
    if (c.HardLink) {
        ASSERT_EQ(::link(file.c_str(), dir.Path("other.ztv").c_str()), 0);
    }
    const std::string strace = "strace -qq -o /dev/null " + std::string(c.Strace);
    ASSERT_EQ(Drive(strace, "save " + file, next, errors), 1) << strace;
    const std::string expected = "step " + std::to_string(static_cast<int>(c.Failure.Step)) + " error "
        + std::to_string(c.Failure.Error) + "\n";
    EXPECT_NE(TextOf(errors).find(expected), std::string::npos) << expected << TextOf(errors);
    // In place the new bytes are over the old ones; the file keeps its length.
    EXPECT_EQ(TextOf(file), c.HardLink ? "new save old save" : "a longer old save");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, InjectedSteps,
    testing::Values(
        TInjectedStep{"TheNewFileNotFlushed",
                      false,
                      "-e trace=fsync -e inject=fsync:error=EIO:when=1",
                      {TFileStep::Sync, EIO}},
        TInjectedStep{"TheNewFileNotRenamedOver",
                      false,
                      "-e trace=rename,renameat,renameat2 -e inject=rename,renameat,renameat2:error=EXDEV",
                      {TFileStep::Rename, EXDEV}},
        TInjectedStep{"AnInPlaceWriteNotCut",
                      true,
                      "-e trace=ftruncate -e inject=ftruncate:error=EIO",
                      {TFileStep::Truncate, EIO}}),
    [](const auto &info) { return std::string(info.param.Label); });

// ---- Temporary files.

TEST(TemporaryFiles, OnlyTheNamesThisProgramMakesAreTakenForLeftovers)
{
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    WriteBytes(save, Pattern(10));
    const std::vector<std::string> others = {".pelnax-notes.tmp", ".pelnax-0123456789ABCDEF.tmp",
                                             ".pelnax-0123456789abcdef0.tmp", ".pelnax-0123456789abcdef.tmp~"};
    for (const std::string &name : others)
        WriteBytes(dir.Path(name), Pattern(5));
    WriteBytes(dir.Path(".pelnax-0123456789abcdef.tmp"), Pattern(5)); // left by a run that was killed
    const TBytes next = Pattern(10, 2);
    ReplaceFileContent(save, next.data(), next.size());
    std::vector<std::string> expected = others;
    expected.push_back("DATA1.ztv");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);
}

// The look at the temporary file just made is the first of its descriptor
// after it was opened; a first run finds which look that is, the second fails it.
TEST(TemporaryFiles, OneThatCannotBeLookedAtIsRemoved)
{
    TTempDir dir, scratch;
    const std::string save = dir.Path("DATA1.ztv"), log = scratch.Path("strace.log"), next = scratch.Path("next");
    WriteBytes(save, Pattern(10));
    WriteBytes(next, Pattern(10, 2));
    ASSERT_EQ(Drive("strace -qq -o " + log + " -e trace=openat,newfstatat", "save " + save, next), 0);
    int looks = 0, which = 0;
    std::string look; // of the temporary file's descriptor
    std::istringstream lines(TextOf(log));
    for (std::string line; !which && std::getline(lines, line);) {
        if (line.starts_with("openat(") && line.find(".pelnax-") != std::string::npos) {
            look = "newfstatat(" + line.substr(line.rfind(' ') + 1) + ", \"\", ";
        } else if (line.starts_with("newfstatat(")) {
            ++looks;
            if (!look.empty() && line.starts_with(look))
                which = looks;
        }
    }
    ASSERT_GT(which, 0) << TextOf(log);
    WriteBytes(save, Pattern(10));

    const std::string inject = "strace -qq -o " + log
        + " -e trace=newfstatat -e inject=newfstatat:error=EIO:when=" + std::to_string(which);
    EXPECT_EQ(Drive(inject, "save " + save, next), 1);
    const std::string traced = TextOf(log);
    const std::size_t failed = traced.find("(INJECTED)");
    ASSERT_NE(failed, std::string::npos) << traced;
    EXPECT_EQ(traced.compare(traced.rfind('\n', failed) + 1, look.size(), look), 0) << traced;
    EXPECT_EQ(ReadBytes(save), Pattern(10));
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"DATA1.ztv"});
}

} // namespace
