// Widget tests run on Qt's offscreen platform with the real application object.

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

#include "fixtures.h"
#include "platform/qt/application.h"

namespace {

// Windows store their placement when they close; each test starts with an
// empty store of its own, and none touches the user's.
class TPrivateConfigPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override
    {
        FConfig = std::make_unique<TempDir>();
        setenv("XDG_CONFIG_HOME", FConfig->Root().c_str(), 1);
    }
    void OnTestEnd(const testing::TestInfo &) override
    {
        unsetenv("XDG_CONFIG_HOME");
        FConfig.reset();
    }
    std::unique_ptr<TempDir> FConfig;
};

// Two screens, as a desktop with a monitor left of and above the primary one
// has: the primary is the offscreen platform's usual 800 x 600 at the origin.
const char kScreens[] = R"({"screens": [
    {"name": "primary", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "left", "x": -1024, "y": -200, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
]})";

} // namespace

int main(int argc, char **argv)
{
    const TempDir platformConfig;
    const std::string screens = platformConfig.Path("screens.json");
    std::ofstream(screens) << kScreens;
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TPrivateConfigPerTest);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
