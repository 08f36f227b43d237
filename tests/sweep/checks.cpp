/*
 * Judges the files a driver leaves behind by comparing a snapshot of its folder from before the
 * run with one from after, and adds a line of text for each broken rule. Each subject supplies the
 * command, environment and starting files of its driver, then judges the result. Rules that hold
 * after any interruption are checked on every run; those on leftovers and final success wait for a
 * complete one. The store's subject also keeps state: Learn must have seen a good run before Judge
 * can tell new content from old.
 */
#include "checks.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

// Drops the file type and keeps the permission, set-id and sticky bits, so a regular file of mode
// 0100644 reads "0644".
std::string Octal(mode_t mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Gives names with the sizes of their values, as a value may be binary. The set-up with an access
// control list and user.origin reads "{system.posix_acl_access(44) user.origin(6)}".
std::string Shown(const std::map<std::string, std::string> &xattrs)
{
    std::string text = "{";
    for (const auto &[name, value] : xattrs)
        text += (text.size() > 1 ? " " : "") + name + "(" + std::to_string(value.size()) + ")";
    return text + "}";
}

// Where `now` differs from `was` in what a player or another user sees of a
// file apart from its bytes.
void CompareLooks(const std::string &what, const TEntry &was, const TEntry &now, std::vector<std::string> &problems)
{
    if ((was.Mode & S_IFMT) != (now.Mode & S_IFMT))
        problems.push_back(what + " is no longer of its kind (a link, a file)");
    if ((was.Mode & 07777) != (now.Mode & 07777))
        problems.push_back(what + "'s mode " + Octal(was.Mode) + " became " + Octal(now.Mode));
    if (was.Uid != now.Uid)
        problems.push_back(what + "'s owner " + std::to_string(was.Uid) + " became " + std::to_string(now.Uid));
    if (was.Gid != now.Gid)
        problems.push_back(what + "'s group " + std::to_string(was.Gid) + " became " + std::to_string(now.Gid));
    // A file with two names that is replaced by renaming a copy over one of them drops from two
    // links to one, even if its bytes are right.
    if (was.Links != now.Links)
        problems.push_back(what + "'s links " + std::to_string(was.Links) + " became " + std::to_string(now.Links));
    if (was.Xattrs != now.Xattrs)
        problems.push_back(what + "'s extended attributes " + Shown(was.Xattrs) + " became " + Shown(now.Xattrs));
}

// A file holding the save's bytes may not open them to anyone the save does
// not: no permission bit it lacks, no other group with more than others get,
// the same access control list or nothing for its group class. An empty file
// holds nothing yet.
void CheckNotWidened(const std::string &what, const TEntry &save, const TEntry &copy,
                     std::vector<std::string> &problems)
{
    if (copy.Data.empty())
        return;
    const mode_t bits = copy.Mode & 0777;
    // Any bit the save lacks counts, the owner's included: a copy of 0644 beside a save of 0640
    // leaves 0004 and is reported.
    if (bits & ~(save.Mode & 0777))
        problems.push_back(what + " has mode " + Octal(copy.Mode) + ", wider than the save's " + Octal(save.Mode));
    // Compares the group's digit with the others' digit. With another group, 0640 gives 4 & ~0 = 4
    // and is reported, while 0644 gives 4 & ~4 = 0 and passes, as that group gets no more than
    // everyone does.
    if (copy.Gid != save.Gid && ((bits >> 3) & ~bits & 07))
        problems.push_back(what + " gives its group " + std::to_string(copy.Gid) + " what others may not");
    // A file with no list reads as an empty string, so two files without one count as equal.
    const auto acl = [](const TEntry &e) {
        const auto found = e.Xattrs.find("system.posix_acl_access");
        return found == e.Xattrs.end() ? std::string() : found->second;
    };
    // Without the save's list, a copy whose group class gets nothing (with a
    // list of its own, its mask) opens it to none but its owner.
    if (acl(copy) != acl(save) && (bits & 070) != 0)
        problems.push_back(what + " has not the save's access control list, yet gives its group access");
}

// ---- The save

bool IsRefusal(TRefusal refusal, const std::string &output)
{
    // The backup's refusal is a fixed text. The save's names the full path, which changes with the
    // folder of the run, so only its start and end are compared. Callers ask only when a refusal
    // is expected.
    if (refusal == TRefusal::BackUp)
        return output == "バックアップ処理でエラーが発生しました。";
    return output.starts_with("ﾌｧｲﾙ /") && output.ends_with("/DATA1.ztv を作成できません");
}

// Judges the write command in three forms: the plain patch, the undo, and a patch during which the
// game saves. The last two have rules of their own, and Judge hands over to them before the plain
// rules apply.
class TSaveSubject : public TSubject {
public:
    explicit TSaveSubject(const TSaveSetUp &setUp) : FSetUp(setUp) {}

    std::vector<std::string> Command(const std::string &folder) const override
    {
        // The words that switch to nobody must come first, since the driver and its options are
        // what they run. The save's path is last, after every option.
        std::vector<std::string> command;
        if (FSetUp.Unprivileged) {
            std::istringstream asNobody(kAsNobody);
            for (std::string word; asNobody >> word;)
                command.push_back(word);
        }
        command.insert(command.end(), {SAVE_DRIVER, "--stop"});
        if (FSetUp.GameSaves)
            command.insert(command.end(), {"--game-saves", folder + "/DATA1.game"});
        if (FSetUp.Undo)
            command.push_back("--undo");
        command.push_back(folder + "/DATA1.ztv");
        return command;
    }
    std::vector<std::string> Environment(const std::string &) const override { return DriverEnvironment({}); }
    void Make(const std::string &folder) const override
    {
        // Only the folder itself changes hands here; the files get their owners from the set-up's
        // own Make. A failed chown throws, since the set-up would otherwise test a different case.
        if ((FSetUp.Unprivileged || FSetUp.PlayersFolder) && ::chown(folder.c_str(), kNobody, kNobody) != 0)
            throw std::runtime_error("cannot give nobody " + folder);
        FSetUp.Make(folder);
    }

    void Judge(const TSnapshot &before, const TSnapshot &after, const TRun &run, bool complete,
               std::vector<std::string> &problems) const override
    {
        const std::string named = "DATA1.ztv", file = FSetUp.File, backUp = "DATA1.BAK";
        // `named` is the path given to the driver and `file` the one that holds the bytes; they
        // differ when the save is chosen through a link. A save missing from the first snapshot
        // throws here.
        const TEntry &was = before.at(file);
        // The patch replaces the first four bytes and keeps the length, so a 64-byte save stays at
        // 64. A save shorter than four bytes would make substr throw.
        const std::string original = was.Data, patched = "\xFF\xFF\xFF\xFD" + original.substr(4);
        const auto found = after.find(file);
        // Everything below reads both entries, so a missing one ends the judging here.
        if (found == after.end() || !after.count(named)) {
            problems.push_back("the save is gone");
            return;
        }
        const TEntry &now = found->second;
        const bool isOriginal = now.Data == original, isPatched = now.Data == patched;
        if (FSetUp.GameSaves) {
            JudgeTheGamesSave(before, after, now, run, complete, problems);
            return;
        }
        if (FSetUp.Undo) {
            JudgeTheUndo(before, after, was, now, run, complete, problems);
            return;
        }
        if (!isOriginal && !isPatched)
            problems.push_back("the save is neither the original nor the patched file");
        CompareLooks("the save", was, now, problems);
        if (named != file && (after.at(named).Data != before.at(named).Data || !S_ISLNK(after.at(named).Mode)))
            problems.push_back("the link chosen no longer names the save as it did");
        // Equal inodes prove that the other names still lead to the same file. A copy renamed over
        // the save would leave them on the old one, with the old bytes.
        for (const auto &link : FSetUp.Links)
            if (!after.count(link) || after.at(link).Inode != now.Inode)
                problems.push_back(link + " is no longer the save");

        const auto oldBackUp = before.find(backUp), newBackUp = after.find(backUp);
        if (newBackUp != after.end()) {
            // True when a backup was there before and its bytes are the same now. It is then taken
            // as untouched, so its permissions are not held against the save's.
            const bool previous = oldBackUp != before.end() && oldBackUp->second.Data == newBackUp->second.Data;
            if (!previous && newBackUp->second.Data != original)
                problems.push_back("the backup is neither the previous one nor a whole copy");
            if (!previous)
                CheckNotWidened("the backup", was, newBackUp->second, problems);
        }
        // This fixes the order of the write: a whole backup must be in place before the save's
        // bytes change, so a run killed at any call leaves the original somewhere.
        if (isPatched && (newBackUp == after.end() || newBackUp->second.Data != original))
            problems.push_back("the save is patched, yet its backup is not the save as it was");
        // Once all the bytes are in, a flush, a close or the look that reads
        // them back and finds the save by its name that fails leaves it
        // unknown whether they will last: that may still be said.
        static const std::set<std::string> kAfterTheBytes = {"fsync", "fdatasync", "close", "pread64", "newfstatat",
                                                             "fstat", "lstat",     "stat",  "statx"};
        // A failed fsync with the patched bytes in place is accepted, but a failed pwrite64 with
        // the same bytes is not, because that call is not in the set.
        const bool durabilityUnknown = isPatched && kAfterTheBytes.count(run.FailedCall) > 0;
        if (run.Failed() && !isOriginal && !durabilityUnknown)
            problems.push_back("an error was shown, yet the save was changed");
        if (run.Succeeded() && !isPatched)
            problems.push_back("success was shown, yet the save is not patched");
        const bool refused = FSetUp.Refused != TRefusal::None;
        if (refused && !isOriginal)
            problems.push_back("the save whose write is refused was patched");
        // The first half catches a backup that appeared or vanished. When it is false, both
        // snapshots have one or neither does, so the second half may read the old entry once the
        // new one exists.
        if (refused
            && ((oldBackUp == before.end()) != (newBackUp == after.end())
                || (newBackUp != after.end() && newBackUp->second.Data != oldBackUp->second.Data)))
            problems.push_back("the backup was written, though the write is refused");
        // Only the complete run is held to the exact text, since a run with a failed call may stop
        // earlier with another error.
        if (complete && refused && !IsRefusal(FSetUp.Refused, run.Output))
            problems.push_back("the complete run did not refuse with its text");
        if (complete && !refused && !run.Succeeded())
            problems.push_back("the complete run did not succeed");

        for (const auto &[key, entry] : after) {
            // A cut-short run may leave its temporary file, but a complete one may not. Either way
            // the file can hold the save's bytes, so its permissions are checked in both cases.
            if (IsTemporary(key)) {
                if (complete)
                    problems.push_back("a temporary file is left: " + key);
                CheckNotWidened(key, was, entry, problems);
            } else if (!before.count(key) && key != backUp) {
                problems.push_back("a new file: " + key);
            }
        }
        for (const auto &[key, entry] : before) {
            // These names were judged above or may rightly change. Whatever else was in the folder
            // must keep its bytes, mode, owner, group and extended attributes.
            if (key == named || key == file || key == backUp || IsTemporary(key)
                || std::count(FSetUp.Links.begin(), FSetUp.Links.end(), key))
                continue;
            const auto kept = after.find(key);
            if (kept == after.end())
                problems.push_back(key + ", not ours, is gone");
            else if (kept->second.Data != entry.Data || kept->second.Mode != entry.Mode
                     || kept->second.Uid != entry.Uid || kept->second.Gid != entry.Gid
                     || kept->second.Xattrs != entry.Xattrs)
                problems.push_back(key + ", not ours, was changed");
        }
    }

private:
    // The game saved after the reload: whatever failed, nothing of ours may go
    // over its save, nor replace the backup with a save that no longer is.
    static void JudgeTheGamesSave(const TSnapshot &before, const TSnapshot &after, const TEntry &now, const TRun &run,
                                  bool complete, std::vector<std::string> &problems)
    {
        // The game's version is taken from DATA1.game, which the set-up plants beside the save.
        // Both contents are acceptable, because the run may end before or after the game has
        // saved.
        const std::string original = before.at("DATA1.ztv").Data, game = before.at("DATA1.game").Data;
        if (now.Data != original && now.Data != game)
            problems.push_back("the save is neither as it was nor the game's");
        if (run.Succeeded())
            problems.push_back("success was shown, though the game saved meanwhile");
        // The older backup must survive in every run, cut short or not, since the save it would be
        // replaced with has already changed.
        if (!after.count("DATA1.BAK") || after.at("DATA1.BAK").Data != before.at("DATA1.BAK").Data)
            problems.push_back("the backup was replaced, though the save changed before it");
        if (complete && run.Output != "データが他のプログラムによって変更されたため、書き換えませんでした。")
            problems.push_back("the complete run did not say that the save was changed");
        for (const auto &[key, entry] : after)
            if (IsTemporary(key) && complete)
                problems.push_back("a temporary file is left: " + key);
    }

    // The undo writes four bytes back from the backup, which it never touches.
    static void JudgeTheUndo(const TSnapshot &before, const TSnapshot &after, const TEntry &was, const TEntry &now,
                             const TRun &run, bool complete, std::vector<std::string> &problems)
    {
        // The roles are turned round: the save starts out patched and the original bytes come from
        // the backup.
        const std::string patched = was.Data, original = before.at("DATA1.BAK").Data;
        const bool isPatched = now.Data == patched, isUndone = now.Data == original;
        if (!isPatched && !isUndone)
            problems.push_back("the save is neither patched nor undone");
        CompareLooks("the save", was, now, problems);
        if (!after.count("DATA1.BAK") || after.at("DATA1.BAK").Data != original)
            problems.push_back("the undo changed the backup");
        static const std::set<std::string> kAfterTheBytes = {"fsync", "fdatasync", "close", "pread64", "newfstatat",
                                                             "fstat", "lstat",     "stat",  "statx"};
        // As with the patch, an error beside finished work is accepted only from a call that can
        // fail after the bytes are written.
        if (run.Failed() && isUndone && !kAfterTheBytes.count(run.FailedCall))
            problems.push_back("an error was shown, yet the save was undone");
        if (run.Succeeded() && !isUndone)
            problems.push_back("success was shown, yet the save is still patched");
        if (complete && !run.Succeeded())
            problems.push_back("the complete run did not succeed: " + run.Output);
        // Not limited to complete runs: the undo writes in place and needs no other file, so even
        // a killed one has nothing to leave behind.
        for (const auto &[key, entry] : after)
            if (IsTemporary(key) || !before.count(key))
                problems.push_back("a new file: " + key);
    }

    // Held by reference, so the set-up must outlive the subject.
    const TSaveSetUp &FSetUp;
};

// ---- The placement store

const std::string kStore = "config/pelnax/HKEY_LOCAL_MACHINE.reg";

// Matches by prefix, so a copy may carry any ending after ".damaged". The store's own name does
// not match.
bool IsDamagedCopy(const std::string &key)
{
    return key.starts_with(kStore + ".damaged");
}

// Judges the store's write, where the expected new text is not built here but learned from a run
// without a fault. That text is itself checked for the driver's values before it is relied on.
class TStoreSubject : public TSubject {
public:
    explicit TStoreSubject(const TStoreSetUp &setUp) : FSetUp(setUp) {}

    std::vector<std::string> Command(const std::string &) const override { return {STORE_DRIVER}; }
    std::vector<std::string> Environment(const std::string &folder) const override
    {
        // The command takes no path, so this variable is what ties the driver to the folder of its
        // run.
        return DriverEnvironment({"XDG_CONFIG_HOME=" + folder + "/config"});
    }
    void Make(const std::string &folder) const override
    {
        // Made even when there is no store, which leaves the pelnax folder for the driver to
        // create; Judge therefore accepts that folder as new.
        fs::create_directory(folder + "/config");
        if (!FSetUp.Text)
            return;
        // The mode is set in a separate step because a newly created directory's mode is subject
        // to the umask.
        fs::create_directory(folder + "/config/pelnax");
        ::chmod((folder + "/config/pelnax").c_str(), 0700);
        WriteFile(folder + "/" + kStore, *FSetUp.Text, 0600);
        if (FSetUp.HardLinked)
            fs::create_hard_link(folder + "/" + kStore, folder + "/placements.reg");
    }
    void Learn(const TSnapshot &, const TSnapshot &after) override
    {
        // With no store after the run, FStored stays empty, and Judge then reports that the
        // driver's values are missing.
        if (after.count(kStore))
            FStored = after.at(kStore).Data;
    }

    // What store_driver writes, as the store's text has it: a store written
    // wrongly but the same way each time is no new content.
    static bool HoldsTheDriversValues(const std::string &stored)
    {
        // The store keeps each line's own spelling (blanks, letter case, CR LF).
        std::string text;
        // Brings spellings together before the search: `"Top" = DWORD:0000012C` with CR LF becomes
        // `"top"=dword:0000012c` with LF alone.
        for (const char c : stored)
            if (c != '\r' && c != ' ')
                text += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const auto key = text.find("[hkey_local_machine\\software\\zuk\\zantore\\pelnax\\unit1]\n");
        if (key == std::string::npos)
            return false;
        // The section ends before the next line that opens with a bracket. For the last key the
        // search gives npos, and substr cuts the oversized length to the end of the text. Without
        // this limit, a value under a later key could pass for one of this key's.
        const std::string section = text.substr(key, text.find("\n[", key + 1) - key);
        // The numbers are 32-bit hexadecimal, negative ones in two's complement: 0000012c is 300
        // and ffffff9c is -100. The line feed in each pattern makes sure the value ends there.
        for (const char *line :
             {"\"top\"=dword:0000012c\n", "\"left\"=dword:ffffff9c\n", "\"width\"=dword:000000cd\n",
              "\"height\"=dword:00000158\n", "\"maximized\"=dword:00000000\n"})
            if (section.find(line) == std::string::npos)
                return false;
        return true;
    }

    void Judge(const TSnapshot &before, const TSnapshot &after, const TRun &run, bool complete,
               std::vector<std::string> &problems) const override
    {
        const auto was = before.find(kStore), now = after.find(kStore);
        const bool hadStore = was != before.end();
        const std::string old = hadStore ? was->second.Data : "";
        if (!HoldsTheDriversValues(FStored))
            problems.push_back("the run without a fault did not store the driver's values");
        // A damaged store is left out, since its text is replaced as a whole and kept in a copy
        // instead.
        if (complete && hadStore && !FSetUp.Damaged && now != after.end()
            && !UntouchedLinesKept(old, now->second.Data))
            problems.push_back("the complete run changed lines it does not write");
        // Where there was no store, "old" means that there still is none.
        const bool isOld = hadStore ? now != after.end() && now->second.Data == old : now == after.end();
        const bool isNew = now != after.end() && now->second.Data == FStored;
        // Line ends after the new text: blank lines, which the reader skips.
        const bool isPaddedNew = now != after.end() && now->second.Data.starts_with(FStored)
            && now->second.Data.find_first_not_of("\r\n", FStored.size()) == std::string::npos;
        // The padded form includes the exact one, as nothing follows the new text then, so isNew
        // need not be asked here.
        if (!isOld && !isPaddedNew)
            problems.push_back("the store is neither its old nor its new content");
        if (hadStore && now != after.end())
            CompareLooks("the store", was->second, now->second, problems);
        // Both names must exist and share an inode; equal bytes in two separate files would not
        // do.
        if (FSetUp.HardLinked
            && (!after.count("placements.reg") || now == after.end()
                || after.at("placements.reg").Inode != now->second.Inode))
            problems.push_back("placements.reg is no longer the store");
        if (run.Succeeded() && !isNew && !isPaddedNew)
            problems.push_back("no error was shown, yet the values are not stored");
        if (complete && !run.Succeeded())
            problems.push_back("the complete run did not succeed: " + run.Output);

        bool kept = false;
        for (const auto &[key, entry] : after) {
            if (IsDamagedCopy(key)) {
                kept = kept || entry.Data == old;
                // Reported in every run, so a copy must never show under its final name while only
                // partly written.
                if (entry.Data != old)
                    problems.push_back(key + " is not a whole copy of the damaged store");
            } else if (IsTemporary(key)) {
                if (complete)
                    problems.push_back("a temporary file is left: " + key);
            } else if (!before.count(key) && key != kStore && key != "config/pelnax") {
                problems.push_back("a new file: " + key);
            }
        }
        // The copy has to come first: once the store's content is no longer the old one, a whole
        // copy must already exist, even if the run was killed right after.
        if (FSetUp.Damaged && !isOld && !kept)
            problems.push_back("the damaged store was replaced with no copy of it kept");
        for (const auto &[key, entry] : before) {
            // The store and its second name were judged above, and the folders hold no content to
            // compare.
            if (key == kStore || key == "placements.reg" || key == "." || key == "config" || key == "config/pelnax")
                continue;
            if (!after.count(key) || after.at(key).Data != entry.Data)
                problems.push_back(key + ", not ours, was changed");
        }
    }

private:
    // Every line of the old text that is none of the values written
    // stands in the new text too, in the same order.
    static bool UntouchedLinesKept(const std::string &old, const std::string &stored)
    {
        // The pattern must match the whole line. It allows blanks around the name and any letter
        // case, and its tail takes in the CR that getline leaves on a CR LF line.
        static const std::regex written(R"re(^\s*"(Top|Left|Width|Height|Maximized)"\s*=[^\n]*)re",
                                        std::regex::icase);
        std::istringstream oldLines(old), newLines(stored);
        std::string line, candidate;
        while (std::getline(oldLines, line)) {
            if (std::regex_match(line, written))
                continue;
            bool found = false;
            // The new text is read forward only, each search going on after the last match. Old
            // lines A, B pass against A, X, B but fail against B, A: A is found on the second
            // line, and nothing is left for B. A line that stood twice must therefore be found
            // twice.
            while (!found && std::getline(newLines, candidate))
                found = candidate == line;
            if (!found)
                return false;
        }
        return true;
    }

    const TStoreSetUp &FSetUp;
    std::string FStored; // what a complete run leaves in the store
};

} // namespace

std::unique_ptr<TSubject> SaveSubject(const TSaveSetUp &setUp)
{
    return std::make_unique<TSaveSubject>(setUp);
}

// Learn has to be called on the subject with a fault-free run before its Judge, which otherwise
// compares against an empty text.
std::unique_ptr<TSubject> StoreSubject(const TStoreSetUp &setUp)
{
    return std::make_unique<TStoreSubject>(setUp);
}
