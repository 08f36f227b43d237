// Widget tests run on Qt's offscreen platform with the real application object.

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <qglobal.h>

#include "fixtures.h"
#include "platform/qt/application.h"
#ifdef _WIN32
#include "platform/core/store/registry_win32.h"
#endif

namespace {

#ifdef _WIN32
// The tests run side by side in one Wine prefix, whose registry they share: a
// placement one stores must never reach another. Each process keeps
// HKEY_LOCAL_MACHINE's keys below a key of its own.
const std::string kOwnMachineKey = "SOFTWARE\\pelnax-widget-tests-" + std::to_string(::GetCurrentProcessId());

LONG OpenOwnMachineKey(const char *path, bool canCreate, REGSAM access, SystemKey *opened)
{
    const std::string own = kOwnMachineKey + "\\" + path;
    if (canCreate)
        return ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, own.c_str(), 0, nullptr, 0, access, nullptr, opened, nullptr);
    return ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, own.c_str(), 0, access, opened);
}

void RemoveOwnMachineKey()
{
    // Both views, as the 64-bit one names them: the store's is the 32-bit one.
    for (const std::string &view : {kOwnMachineKey, "SOFTWARE\\WOW6432Node" + kOwnMachineKey.substr(8)})
        ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, view.c_str());
}
#endif

// Windows store their placement when they close; each test starts with an
// empty store of its own, and none touches the user's.
class TPrivateConfigPerTest : public testing::EmptyTestEventListener {
#ifdef _WIN32
    void OnTestStart(const testing::TestInfo &) override
    {
        RemoveOwnMachineKey();
    }
    void OnTestEnd(const testing::TestInfo &) override
    {
        RemoveOwnMachineKey();
    }
#else
    void OnTestStart(const testing::TestInfo &) override
    {
        FConfig = std::make_unique<TTempDir>();
        FEnvironment = std::make_unique<TScopedEnvironment>();
        FEnvironment->Set("XDG_CONFIG_HOME", FConfig->Root());
    }
    void OnTestEnd(const testing::TestInfo &) override
    {
        FEnvironment.reset();
        FConfig.reset();
    }
    std::unique_ptr<TTempDir> FConfig;
    std::unique_ptr<TScopedEnvironment> FEnvironment;
#endif
};

#ifndef _WIN32
// Two screens, as a desktop with a monitor left of and above the primary one
// has: the primary is the offscreen platform's usual 800 x 600 at the origin.
const char kScreens[] = R"({"screens": [
    {"name": "primary", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "left", "x": -1024, "y": -200, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
]})";
#endif

} // namespace

int main(int argc, char **argv)
{
#ifdef _WIN32
    // Qt splits the platform's arguments at colons, a drive's among them, so
    // the tests there keep the one screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    OpenMachineKey = OpenOwnMachineKey;
#else
    const TTempDir platformConfig;
    const std::string screens = platformConfig.Path("screens.json");
    std::ofstream(screens) << kScreens;
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str());
#endif
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TPrivateConfigPerTest);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
