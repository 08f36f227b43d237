// On a scaled screen (QT_SCALE_FACTOR 2 and 1.5: the suite runs these once
// for each, tests/widgets/CMakeLists.txt) the credits are drawn at the
// screen's device pixel ratio, with the layout and timing of an unscaled
// screen, and the help viewer fits the screen.

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include "forms/Aboutman.h"
#include "forms/Unit1.h"
#include "recorder.h"

namespace {

// The topmost row of `frame` holding a black pixel, or -1.
int TopBlackRow(const QImage &frame)
{
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) == qRgb(0, 0, 0))
                return y;
    return -1;
}

// Whether some 2 x 2 block of device pixels is part ink, part not: a picture
// drawn at one pixel per logical pixel and scaled up by 2 has none.
bool HasInkFinerThanTwoPixels(const QImage &frame)
{
    for (int y = 0; y + 1 < frame.height(); y += 2)
        for (int x = 0; x + 1 < frame.width(); x += 2) {
            const int inked = (frame.pixel(x, y) == qRgb(0, 0, 0)) + (frame.pixel(x + 1, y) == qRgb(0, 0, 0))
                + (frame.pixel(x, y + 1) == qRgb(0, 0, 0)) + (frame.pixel(x + 1, y + 1) == qRgb(0, 0, 0));
            if (inked != 0 && inked != 4)
                return true;
        }
    return false;
}

TEST(Scaled, TheCreditsAreDrawnAtTheDevicePixelRatioWithTheDesignedTiming)
{
    TfrmAboutMan box;
    box.show();
    ASSERT_TRUE(WaitFor([&] { return box.windowHandle()->isExposed(); }));
    const qreal ratio = box.devicePixelRatioF();
    ASSERT_GT(ratio, 1) << "run with QT_SCALE_FACTOR";
    EXPECT_EQ(box.size(), QSize(344, 302));

    QList<QImage> frames;
    for (int k = 0; k <= 419; ++k) {
        box.Timer1Timer();
        frames.append(box.pbxView->Picture().convertToFormat(QImage::Format_RGB32));
    }
    EXPECT_EQ(frames[0].size(), QSize(300, 200) * ratio);
    EXPECT_EQ(box.pbxView->Picture().devicePixelRatio(), ratio);
    // Climbing a logical pixel a frame, the title enters where it does unscaled
    // (about frame 13) and the cycle is still 419 frames.
    EXPECT_EQ(TopBlackRow(frames[9]), -1);
    for (int k = 100; k < 110; ++k) {
        const int climbed = TopBlackRow(frames[k]) - TopBlackRow(frames[k + 1]);
        EXPECT_NEAR(climbed, ratio, 1) << k;
    }
    EXPECT_EQ(frames[419], frames[0]);
    if (ratio == 2) {
        EXPECT_TRUE(HasInkFinerThanTwoPixels(frames[200])) << "the credits were drawn small and scaled up";
    }
}

TEST(Scaled, TheHelpViewerFitsTheScreen)
{
    TMessageRecorder messages;
    TForm1 form;
    form.Button4->click();
    auto *viewer = form.findChild<QWidget *>(QStringLiteral("HelpViewer"));
    ASSERT_TRUE(viewer);
    const QSize available = form.screen()->availableGeometry().size();
    EXPECT_EQ(viewer->size(), QSize(480, 400).boundedTo(available)) << available.width() << "x" << available.height();
    EXPECT_TRUE(messages.Shown.empty());
}

} // namespace
