#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>

#include "platform/qt/controls.h"

namespace {

// The bevel of one sunken panel: dark along the top and left, light along the
// bottom and right, plain face inside.
TEST(StatusBar, PanelsAreSunkenBoxesAndTheLastReachesTheRightEdge)
{
    QWidget window;
    window.resize(203, 319);
    auto *bar = new TStatusBar(&window);
    bar->resize(203, 19);
    bar->AddPanel(60);
    bar->AddPanel(500);
    window.show();
    ASSERT_EQ(bar->geometry(), QRect(0, 300, 203, 19));
    EXPECT_EQ(bar->Panel(1)->width(), 500); // its width stays as designed

    const QImage image = bar->grab().toImage();
    const QColor dark = bar->palette().dark().color(), light = bar->palette().light().color(),
                 face = bar->palette().window().color();
    struct TPixel {
        int X, Y;
        const QColor &Expected;
    };
    const TPixel table[] = {
        {30, 0, face},   {30, 2, dark},   {0, 10, dark},    {30, 10, face},  {30, 18, light},
        {59, 10, light}, {62, 10, dark},  {100, 10, face},  {202, 10, light}, {100, 18, light},
    };
    for (const auto &[x, y, expected] : table)
        EXPECT_EQ(image.pixelColor(x, y).name(), expected.name()) << x << "," << y;
}

} // namespace
