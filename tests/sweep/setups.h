#pragma once
// The set-ups the sweep fails the write command and the store's write in:
// what their folders hold before a run, and what every run must say.

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

// ---- The save

// A write refused before anything is written, with the backup's text or the
// save's ("ﾌｧｲﾙ …/DATA1.ztv を作成できません").
enum class TRefusal { None, BackUp, Save };

struct TSaveSetUp {
    const char *Name;
    std::function<void(const std::string &folder)> Make; // DATA1.ztv and what lies beside it
    bool Unprivileged = false;                           // the driver runs as nobody, who owns the folder
    const char *File = "DATA1.ztv";                      // the save itself, behind a link
    std::vector<std::string> Links = {};                 // further names of the save
    TRefusal Refused = TRefusal::None;                   // every run must refuse the write, with that text
    bool PlayersFolder = false; // the folder is nobody's, with what nobody planted, and the driver root's
    // The game, a process the tracer never sees, writes DATA1.game's bytes
    // over the save once the command has reloaded it: every run must leave
    // the game's save, or the save as it was when killed before, never patch
    // either, and never replace the backup.
    bool GameSaves = false;
    // The undo of a patched save, its backup the original: every run must
    // leave the save patched or undone, and the backup as it was.
    bool Undo = false;
};


void PrintTo(const TSaveSetUp &setUp, std::ostream *out);
std::span<const TSaveSetUp> SaveSetUps();

// ---- The placement store

struct TStoreSetUp {
    const char *Name;
    std::optional<std::string> Text; // the store's, none when there is no store
    bool Damaged = false;
    bool HardLinked = false;
};


void PrintTo(const TStoreSetUp &setUp, std::ostream *out);
std::span<const TStoreSetUp> StoreSetUps();
