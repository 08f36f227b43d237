// Widget tests run on Qt's offscreen platform with the real application object.

#include <cstdlib>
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

} // namespace

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TPrivateConfigPerTest);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
