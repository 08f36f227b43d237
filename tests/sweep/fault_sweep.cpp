// The write command and the placement store's write, each failed at every one
// of its file-system calls in turn. A driver runs the real procedure and stops
// just before it; strace attaches there, so that calls are counted from the
// procedure's first, and kills the driver at call N of one kind (or fails that
// call with an error), one call per run, each run in a folder of its own. The
// calls are those of one complete run, listed by strace first. After each run,
// and again after one more complete run, the files must be as a player may
// find them; every violation names its set-up, the call and the kind.
//
// PELNAX_SWEEP_KINDS=KILL,EIO,ENOSPC,EACCES,EROFS,EPERM chooses the kinds
// (KILL, EIO and ENOSPC unless set), PELNAX_SWEEP_JOBS the runs side by side.
//
// sweep.cpp runs the drivers and fails their calls, setups.cpp makes the
// folders they run in, checks.cpp says what each run must leave.

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "checks.h"

namespace {

class SaveSweep : public testing::TestWithParam<TSaveSetUp> {};

TEST_P(SaveSweep, EveryFailedCallLeavesTheSaveAndItsBackUpWhole)
{
    if (::geteuid() != 0) {
        GTEST_FAIL() << "the sweep makes files of other users and runs as nobody: run it as root";
    }
    const auto subject = SaveSubject(GetParam());
    RunSweep(std::string("save ") + GetParam().Name, *subject);
}

INSTANTIATE_TEST_SUITE_P(SetUps, SaveSweep, testing::ValuesIn(SaveSetUps()),
                         [](const auto &info) { return std::string(info.param.Name); });

class StoreSweep : public testing::TestWithParam<TStoreSetUp> {};

TEST_P(StoreSweep, EveryFailedCallLeavesTheStoreOldOrNewAndSaysSo)
{
    const auto subject = StoreSubject(GetParam());
    RunSweep(std::string("store ") + GetParam().Name, *subject);
}

INSTANTIATE_TEST_SUITE_P(SetUps, StoreSweep, testing::ValuesIn(StoreSetUps()),
                         [](const auto &info) { return std::string(info.param.Name); });

} // namespace
