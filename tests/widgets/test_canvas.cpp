// The image control's canvas stays open on its picture between drawings; what
// was drawn must still be there, in the font it was drawn with, whenever the
// picture is read.

#include <QPixmap>
#include <QSet>
#include <gtest/gtest.h>

#include "platform/qt/controls.h"

namespace {

// Rows of `picture` between `top` and `bottom` that hold a black pixel.
int InkedRows(const QImage &picture, int top, int bottom)
{
    int rows = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) == qRgb(0, 0, 0)) {
                ++rows;
                break;
            }
    return rows;
}

TEST(Canvas, EachTextKeepsItsOwnFontUnsmoothedAndReadingSeesAllOfIt)
{
    TImage image;
    image.resize(200, 120);
    TCanvas &canvas = image.Canvas();
    canvas.Brush.setStyle(Qt::NoBrush);
    canvas.SetBkMode(Qt::TransparentMode);
    canvas.TextOut(0, 0, QStringLiteral("HHHH")); // the default font, never set
    canvas.Font.setPixelSize(12);
    canvas.TextOut(0, 40, QStringLiteral("HHHH"));
    canvas.Font.setPixelSize(36);
    canvas.TextOut(0, 70, QStringLiteral("HHHH"));

    const QImage picture = image.Picture().convertToFormat(QImage::Format_RGB32);
    const int small = InkedRows(picture, 40, 70), large = InkedRows(picture, 70, 120);
    EXPECT_GT(InkedRows(picture, 0, 40), 0);
    EXPECT_GT(small, 0);
    EXPECT_GT(large, 2 * small) << "the second font change did not reach the drawing";
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    EXPECT_EQ(colours, (QSet<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)})) << "smoothed text";

    // Drawing goes on after a read, onto the same picture.
    canvas.TextOut(100, 0, QStringLiteral("HHHH"));
    EXPECT_GT(InkedRows(image.Picture().copy(100, 0, 100, 40), 0, 40), 0);
}

// Only a control its picture hides completely may skip painting what lies
// beneath it; anything else would leave garbage showing.
struct TCover {
    const char *Label;
    QColor Fill;
    QSize GrownTo; // the control resized after the picture was set; empty: left as is
    bool Covers;
};

void PrintTo(const TCover &row, std::ostream *out)
{
    *out << row.Label;
}

class ImageControlPainting : public testing::TestWithParam<TCover> {};

TEST_P(ImageControlPainting, HidesWhatLiesBeneathOnlyWhereItsPictureCoversItOpaquely)
{
    const auto &[label, fill, grownTo, covers] = GetParam();
    TImage image;
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(fill);
    image.setPixmap(QPixmap::fromImage(picture));
    if (grownTo.isValid())
        image.resize(grownTo);
    image.show(); // as it is painted
    EXPECT_EQ(image.testAttribute(Qt::WA_OpaquePaintEvent), covers);
}

INSTANTIATE_TEST_SUITE_P(Pictures, ImageControlPainting,
                         testing::Values(TCover{"Opaque", Qt::red, {}, true},
                                         TCover{"HalfTransparent", QColor(255, 0, 0, 128), {}, false},
                                         TCover{"GrownPastItsPicture", Qt::red, {40, 30}, false}),
                         [](const auto &info) { return std::string(info.param.Label); });

} // namespace
