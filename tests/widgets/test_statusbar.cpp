#include <QImage>
#include <QLabel>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

#include "recorder.h"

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
        {30, 0, face},   {30, 2, dark},  {0, 10, dark},   {30, 10, face},   {30, 18, light},
        {59, 10, light}, {62, 10, dark}, {100, 10, face}, {202, 10, light}, {100, 18, light},
    };
    for (const auto &[x, y, expected] : table)
        EXPECT_EQ(image.pixelColor(x, y).name(), expected.name()) << x << "," << y;
}

// A path in the designed 500-pixel panel of a window of some width.
struct TLongPath {
    const char *Label;
    const char *Path;
    int WindowWidth;
    const char *Shown; // the panel's text when whole; else null, and it is elided
};

void PrintTo(const TLongPath &row, std::ostream *out)
{
    *out << row.Label;
}

class StatusPanel : public testing::TestWithParam<TLongPath> {};

TEST_P(StatusPanel, ShowsWhatFitsInsideTheWindowWithTheFileNameAndTheWholePathInItsTooltip)
{
    const auto &[label, utf8Path, width, whole] = GetParam();
    const int windowWidth = width; // a lambda may not take a structured binding (clang 14)
    const QString path = QString::fromUtf8(utf8Path);
    const QString name = path.mid(path.lastIndexOf(u'/'));
    QWidget window;
    window.resize(203, 319);
    auto *bar = new TStatusBar(&window);
    bar->resize(203, 19);
    bar->AddPanel(500);
    window.show();
    bar->SetPanelText(0, utf8Path);
    window.resize(windowWidth, 319); // the text follows the window's width
    ASSERT_TRUE(WaitFor([&] { return bar->width() == windowWidth; }));

    const QLabel *panel = bar->Panel(0);
    const QString shown = panel->text();
    // What the label can show of itself inside the window, after its bevel and indent.
    const int room = std::min(500, windowWidth) - 2 - panel->indent();
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), room) << shown.toStdString();
    if (whole) {
        EXPECT_EQ(shown.toStdString(), whole);
    } else {
        // Elided for this width, not for the one it had when the text came.
        const int roomAtFirst = 203 - 2 - panel->indent();
        if (windowWidth > 203) {
            EXPECT_GT(panel->fontMetrics().horizontalAdvance(shown), roomAtFirst) << shown.toStdString();
        }
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(path.left(4))) << shown.toStdString();
        if (name.size() < 20) {
            EXPECT_TRUE(shown.endsWith(name)) << "the file name is cut: " << shown.toStdString();
        } else {
            EXPECT_TRUE(shown.endsWith(name.right(4))) << shown.toStdString();
        }
    }
    EXPECT_EQ(panel->toolTip(), path);
    EXPECT_EQ(panel->accessibleName(), path);
    EXPECT_EQ(bar->AccessibleText(), path);
    EXPECT_EQ(bar->PanelText(0), utf8Path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StatusPanel,
    testing::Values(TLongPath{"AShortPathIsWhole", "/tmp/DATA1.ztv", 203, "/tmp/DATA1.ztv"},
                    TLongPath{"TheFoldersOfALongPathGiveWayInTheirMiddle",
                              "/home/player/ゲーム/ＺＡＮＴＯＲＥ/セーブデータ/バックアップ前/DATA1.ztv", 203,
                              nullptr},
                    TLongPath{"AWiderWindowShowsMoreOfItsFolders",
                              "/home/player/ゲーム/ＺＡＮＴＯＲＥ/セーブデータ/バックアップ前/DATA1.ztv", 300,
                              nullptr},
                    TLongPath{"PastThePanelsWidthTheWholePanelShowsIt",
                              "/home/player/ゲーム/ＺＡＮＴＯＲＥ/セーブデータ/バックアップ前/DATA1.ztv", 700,
                              "/home/player/ゲーム/ＺＡＮＴＯＲＥ/セーブデータ/バックアップ前/DATA1.ztv"},
                    TLongPath{"ANameLongerThanThePanelGivesWayInItsOwnMiddle",
                              "/tmp/ＺＡＮＴＯＲＥのセーブデータ、二周目のエンディング直前のもの.ztv", 203, nullptr},
                    TLongPath{"ANameWithoutFolders",
                              "ＺＡＮＴＯＲＥのセーブデータ、二周目のエンディング直前のもの.ztv", 203, nullptr}),
    [](const auto &info) { return std::string(info.param.Label); });

} // namespace
