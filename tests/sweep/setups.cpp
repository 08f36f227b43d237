#include "setups.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fixtures.h"
#include "sweep.h"

namespace fs = std::filesystem;

namespace {

constexpr gid_t kGames = 60; // a group nobody is not a member of

std::string Bytes64(unsigned seed)
{
    const ::TBytes bytes = Pattern(64, seed);
    return {bytes.begin(), bytes.end()};
}

// An access control list giving nobody read and write, in the kernel's form of
// system.posix_acl_access: a version, then (tag, permissions, id) by tag.
std::string AclForNobody()
{
    const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string bytes(8, '\0');
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &perm, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    constexpr std::uint32_t kVersion = 2, kUndefined = ~0u;
    std::string acl(4, '\0');
    std::memcpy(acl.data(), &kVersion, 4);
    return acl + entry(0x01, 6, kUndefined) + entry(0x02, 6, kNobody) + entry(0x04, 4, kUndefined)
        + entry(0x10, 6, kUndefined) + entry(0x20, 4, kUndefined);
}

void PlayersLink(const std::string &target, const std::string &link)
{
    fs::create_symlink(target, link);
    if (::lchown(link.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("cannot give nobody " + link);
}

// A folder only root may enter, with a file of root's; the save at `save`,
// nobody's unless it is root's file.
void PlantForRoot(const std::string &folder, const std::string &save)
{
    fs::create_directory(folder + "/root");
    ::chmod((folder + "/root").c_str(), 0700);
    WriteFile(folder + "/root/secret", Bytes64(9), 0600);
    if (save != "root/secret")
        WriteFile(folder + "/" + save, Bytes64(1), 0644, kNobody, kNobody);
}

const TSaveSetUp kSaveSetUps[] = {
    {"TheUndoOfAPatchedSave",
     [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", "\xFF\xFF\xFF\xFD" + Bytes64(1).substr(4), 0644);
         WriteFile(folder + "/DATA1.BAK", Bytes64(1), 0644);
     },
     false,
     "DATA1.ztv",
     {},
     TRefusal::None,
     false,
     false,
     true},
    {"TheGameSavesAfterTheReload",
     [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0644);
         WriteFile(folder + "/DATA1.BAK", Bytes64(2), 0644);
         WriteFile(folder + "/DATA1.game", Bytes64(5), 0644);
     },
     false,
     "DATA1.ztv",
     {},
     TRefusal::None,
     false,
     true},
    {"PlainWithAnOlderBackUp",
     [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0640);
         WriteFile(folder + "/DATA1.BAK", Bytes64(2), 0640);
         WriteFile(folder + "/DATA2.ztv", Bytes64(3), 0644);
     }},
    {"NoBackUpYet", [](const std::string &folder) { WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0600); }},
    // Temporary files of a run that was killed, and a file of the player's
    // that only looks like one.
    {"LeftoversOfAKilledRun",
     [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0644);
         WriteFile(folder + "/.pelnax-0123456789abcdef.tmp", Bytes64(1).substr(0, 20), 0644);
         WriteFile(folder + "/.pelnax-fedcba9876543210.tmp", "", 0644);
         WriteFile(folder + "/.pelnax-notes.tmp", "the player's own", 0644);
     }},
    {"HardLinked",
     [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0644);
         fs::create_hard_link(folder + "/DATA1.ztv", folder + "/SLOT1.ztv");
     },
     false,
     "DATA1.ztv",
     {"SLOT1.ztv"}},
    {"Symlinked",
     [](const std::string &folder) {
         fs::create_directory(folder + "/saves");
         WriteFile(folder + "/saves/DATA1.ztv", Bytes64(1), 0644);
         fs::create_symlink("saves/DATA1.ztv", folder + "/DATA1.ztv");
     },
     false, "saves/DATA1.ztv"},
    {"AclAndExtendedAttributes",
     [](const std::string &folder) {
         const std::string save = folder + "/DATA1.ztv", acl = AclForNobody();
         WriteFile(save, Bytes64(1), 0640);
         if (::setxattr(save.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0
             || ::setxattr(save.c_str(), "user.origin", "slot 1", 6, 0) != 0)
             throw std::runtime_error("this file system keeps no ACL or extended attributes");
     }},
    // Written in place by nobody, who may write it but does not own it.
    {"OfAnotherOwner", [](const std::string &folder) { WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0666, 0, 0); },
     true},
    {"OfAGroupTheUserIsNotIn",
     [](const std::string &folder) { WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0660, kNobody, kGames); }, true},
    // Its backup's name leads to the save itself: whichever look fails, it is
    // never copied onto itself and patched.
    {"ItsOwnBackUp",
     [](const std::string &folder) {
         WriteFile(folder + "/DATA1.ztv", Bytes64(1), 0644);
         fs::create_symlink("DATA1.ztv", folder + "/DATA1.BAK");
     },
     false,
     "DATA1.ztv",
     {},
     TRefusal::BackUp},
    // A root run on the save of nobody, who planted links to a file of root's
    // or into a folder of root's: root's files stay as they were.
    {"RootsFileBehindTheBackUpLink",
     [](const std::string &folder) {
         PlantForRoot(folder, "DATA1.ztv");
         PlayersLink("root/secret", folder + "/DATA1.BAK");
     },
     false,
     "DATA1.ztv",
     {},
     TRefusal::BackUp,
     true},
    {"RootsFolderBehindADanglingBackUpLink",
     [](const std::string &folder) {
         PlantForRoot(folder, "DATA1.ztv");
         PlayersLink("root/DATA1.BAK", folder + "/DATA1.BAK");
     },
     false,
     "DATA1.ztv",
     {},
     TRefusal::BackUp,
     true},
    {"RootsFileBehindTheSaveLink",
     [](const std::string &folder) {
         PlantForRoot(folder, "root/secret");
         PlayersLink("root/secret", folder + "/DATA1.ztv");
     },
     false,
     "root/secret",
     {},
     TRefusal::Save,
     true},
};

const TStoreSetUp kStoreSetUps[] = {
    {"KeyPresent",
     "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]\n"
     "\"Top\"=dword:00000010\n\"Left\"=dword:00000020\n\n"
     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n\"Top\"=dword:00000001\n"
     "\"Left\"=dword:00000002\n\"Width\"=dword:00000003\n\"Height\"=dword:00000004\n\n"},
    {"KeyMissing",
     "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman]\n"
     "\"Top\"=dword:00000010\n\n"},
    {"NoStore", std::nullopt},
    {"Damaged", "this is no registry export\n", true},
    {"CommentsAndUnknownLines",
     "REGEDIT4\r\n; kept by hand\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\OLD]\r\n\r\n"
     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\r\n\"Top\" = DWORD:00000001\r\n"
     "no value on this line\r\n\"Extra\"=hex:01,02,\\\r\n  03,04\r\n\"Left\"=dword:00000002\r\n"},
    // Rewritten in place, and shorter: a text value where a double word goes.
    {"HardLinked",
     "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1]\n"
     "\"Top\"=\"a text where a double word belongs, and a long one\"\n\"Left\"=dword:00000002\n"
     "\"Width\"=dword:00000003\n\"Height\"=dword:00000004\n",
     false, true},
};

} // namespace

void PrintTo(const TSaveSetUp &setUp, std::ostream *out)
{
    *out << setUp.Name;
}

std::span<const TSaveSetUp> SaveSetUps()
{
    return kSaveSetUps;
}

void PrintTo(const TStoreSetUp &setUp, std::ostream *out)
{
    *out << setUp.Name;
}

std::span<const TStoreSetUp> StoreSetUps()
{
    return kStoreSetUps;
}
