// Widget tests run on Qt's offscreen platform with the real application object.

#include <gtest/gtest.h>
#include <memory>
#include <qglobal.h>

#include "fixtures.h"
#include "platform/qt/application.h"
#ifdef _WIN32
#include "platform/core/registry_win32.h"
#endif

namespace {

// Windows store their placement when they close; each test starts with an
// empty store of its own, and none touches the user's. On Windows the store
// is the registry of the test's own Wine prefix, emptied for each test.
class TPrivateConfigPerTest : public testing::EmptyTestEventListener {
#ifdef _WIN32
    void OnTestStart(const testing::TestInfo &) override
    {
        const std::string maker = "SOFTWARE\\ZUK";
        ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, maker.c_str());
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (kVirtualStore + maker).c_str());
    }
#else
    void OnTestStart(const testing::TestInfo &) override
    {
        FConfig = std::make_unique<TempDir>();
        qputenv("XDG_CONFIG_HOME", FConfig->Root().c_str());
    }
    void OnTestEnd(const testing::TestInfo &) override
    {
        qunsetenv("XDG_CONFIG_HOME");
        FConfig.reset();
    }
    std::unique_ptr<TempDir> FConfig;
#endif
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new TPrivateConfigPerTest);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
