// The file work of the load and save path, and the write command as the user
// runs it, against the floor, on save files from 4 KiB to 256 MiB, with the
// page cache warm and with the file's pages dropped before each run.

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>

#include "benches.h"
#include "commands/writecommand.h"
#include "components/zukfileio.h"
#include "floor_io.h"
#include "platform/core/store/registry.h"
#include "report.h"
#include "workspace.h"

namespace {

struct TSize {
    const char *Label;
    std::size_t Bytes;
    // A repetition of a small file averages many runs; one of a large file is
    // a single run, and its flush to disk is the noisiest thing measured here.
    // The small rows take more of them: what they decide is a few percent,
    // and a burst of someone else's writing moves a repetition by more.
    int Repetitions;
};
constexpr TSize kSizes[]
    = {{"4 KiB", 4 << 10, 48}, {"1 MiB", 1 << 20, 48}, {"64 MiB", 64 << 20, 16}, {"256 MiB", 256 << 20, 24}};

// `owner` names whose file it is: the command and its floor each write their
// own, as what one leaves in the page cache (and frees when its file is
// replaced) is no part of what the other one costs.
std::string SaveFile(const TSize &size, const std::string &owner = "save")
{
    static std::map<std::string, std::string> files;
    const std::string name = owner + "-" + std::to_string(size.Bytes) + ".ztv";
    auto &path = files[name];
    if (path.empty())
        path = MakeSaveFile(name, size.Bytes);
    return path;
}

// One run of `work` in seconds. It starts with nothing left to write back from
// the runs before and, when `dropped`, with the file's pages out of the page
// cache; neither is part of the time.
double TimedRun(const std::string &path, bool dropped, const std::function<void()> &work)
{
    FlushFileSystem(path);
    if (dropped && DropPages(path) > 0.01)
        throw std::runtime_error("this machine keeps the file's pages cached");
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The write command as the write button runs it, on a save loaded as the load
// command loads it, with ＣＧモード ticked.
class TLoadedSave {
public:
    void Load(const std::string &path)
    {
        if (path == FDump.LoadedFileName())
            return;
        FDump.FileName = path;
        if (!FDump.LoadFile())
            throw std::runtime_error(FDump.ErrMsg);
    }
    void Write()
    {
        const TWriteResult result = RunWriteCommand(FDump.LoadedFileName(), kCgModeWrites, FDump, FBackUp);
        if (result.Outcome != TWriteOutcome::Written)
            throw std::runtime_error(result.Outcome == TWriteOutcome::Unchanged ? "the save was patched already"
                                                                                : result.ErrMsg);
    }

private:
    TZukFileDump FDump;
    TZukBackUpFile FBackUp;
};

TLoadedSave &Save()
{
    static TLoadedSave save;
    return save;
}

void Register(const std::string &name, const TSize &size, std::function<void(benchmark::State &)> body)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [body](benchmark::State &state) {
                                     try {
                                         body(state);
                                     } catch (const std::exception &e) {
                                         state.SkipWithError(e.what());
                                     }
                                 })
        ->UseManualTime()
        ->MinTime(0.1)
        ->Repetitions(size.Repetitions);
}

// Every size, warm and with its pages dropped.
void ForEachVariant(
    const std::function<void(const TSize &, bool dropped, const std::string &label, const std::string &key)> &each)
{
    for (const TSize &size : kSizes)
        for (const bool dropped : {false, true})
            each(size, dropped, std::string(size.Label) + (dropped ? ", pages dropped" : ", warm"),
                 std::to_string(size.Bytes) + (dropped ? "/dropped" : "/warm"));
}

// A placement store far larger than the utility ever makes: 100,000 keys of
// three values each, about 10 MB, in the store this run uses.
constexpr int kStoreKeys = 100000;

std::string LargeStore()
{
    static const std::string path = [] {
        const std::string store = std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelnax/HKEY_LOCAL_MACHINE.reg";
        std::filesystem::create_directories(std::filesystem::path(store).parent_path());
        std::ofstream out(store, std::ios::binary);
        out << "REGEDIT4\n\n";
        char key[64];
        for (int i = 0; i < kStoreKeys; ++i) {
            std::snprintf(key, sizeof key, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\B\\K%05d]\n", i);
            out << key << "\"Top\"=dword:0000012c\n\"Left\"=dword:ffffff9c\n\"Width\"=dword:000000cd\n\n";
        }
        return store;
    }();
    return path;
}

} // namespace

void RegisterFileBenchmarks()
{
    // The command against the least I/O of its design, and against what a
    // whole-file safe replacement costs: the floor of the design it replaced.
    using TFloor = void (*)(const std::string &, const std::string &, floor_io::TContent &);
    struct TWriteFloor {
        const char *Prefix;
        TFloor Floor;
        const char *Label;
        double Goal, SmallGoal; // at 1 MiB and more, and below
    };
    static const TWriteFloor kWriteFloors[] = {
        {"write", floor_io::PatchInPlace, "write command ", 1.10, 1.10},
        {"whole-file", floor_io::ReplaceWhole, "whole-file replace ", 0.60, NAN},
    };
    for (const TWriteFloor &floor : kWriteFloors)
        ForEachVariant([&floor](const TSize &size, bool dropped, const std::string &label, const std::string &key) {
            const std::string name = std::string(floor.Prefix) + "/" + key;
            const TFloor work = floor.Floor;
            Register(name, size, [name, size, dropped, work](benchmark::State &state) {
                // Both have loaded the file before, as the load command does.
                const std::string path = SaveFile(size), floorPath = SaveFile(size, "floor");
                const std::string floorBackUp = floorPath.substr(0, floorPath.rfind('.')) + ".BAK";
                Save().Load(path);
                // Loaded once for all repetitions, as the command's buffer is: a
                // buffer of the file's size made and freed between two runs would
                // change which pages the next run's writes are given.
                static std::map<std::size_t, floor_io::TContent> contents;
                floor_io::TContent &loaded = contents[size.Bytes];
                if (!loaded.Bytes)
                    floor_io::Load(floorPath, loaded);
                TimePairs(
                    state, name,
                    [&] {
                        Unpatch(path);
                        return TimedRun(path, dropped, [&] { Save().Write(); });
                    },
                    [&] {
                        Unpatch(floorPath);
                        return TimedRun(floorPath, dropped, [&] { work(floorPath, floorBackUp, loaded); });
                    });
            });
            AddRow({floor.Label + label, name, "", TMeasure::Seconds,
                    size.Bytes >= (1 << 20) ? floor.Goal : floor.SmallGoal});
        });

    ForEachVariant([](const TSize &size, bool dropped, const std::string &label, const std::string &key) {
        const std::string name = "load+save/" + key;
        Register(name, size, [name, size, dropped](benchmark::State &state) {
            const std::string path = SaveFile(size);
            TimePairs(
                state, name,
                [&] {
                    return TimedRun(path, dropped, [&] {
                        TZukFileDump dump;
                        dump.FileName = path;
                        if (!dump.LoadFile() || !dump.SaveFile())
                            throw std::runtime_error(dump.ErrMsg);
                    });
                },
                [&] {
                    return TimedRun(path, dropped, [&] {
                        floor_io::TContent content;
                        floor_io::Load(path, content);
                        floor_io::Save(path, content);
                    });
                });
        });
        AddRow({"load+save (TZukFileDump) " + label, name, "", TMeasure::Seconds, 1.10});
    });

    const std::string name = "store/10MB";
    Register(name, {"10 MB", 0, 16}, [name](benchmark::State &state) {
        const std::string store = LargeStore();
        std::int32_t top = 0;
        TimePairs(
            state, name,
            [&] {
                return TimedRun(store, false, [&] {
                    TRegistry reg;
                    reg.RootKey = HKEY_LOCAL_MACHINE;
                    if (!reg.OpenKey("SOFTWARE\\B\\K50000", true))
                        throw std::runtime_error("cannot open the key");
                    reg.WriteInteger("Top", ++top);
                    reg.CloseKey();
                });
            },
            [&] {
                return TimedRun(store, false, [&] {
                    floor_io::TContent content;
                    floor_io::Load(store, content);
                    floor_io::Save(store, content);
                });
            });
    });
    AddRow({"placement store of 10 MB, 100,000 keys: one value written", name, "", TMeasure::Seconds, 1.50});
}
