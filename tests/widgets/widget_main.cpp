// Widget tests run on Qt's offscreen platform with the real application object.

#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/qt/application.h"

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
