#include <QFontInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "forms/Aboutman.h"
#include "forms/Unit1.h"
#include "platform/core/store/registry.h"
#include "placement_store.h"
#include "recorder.h"

namespace {

const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGrey = qRgb(128, 128, 128);

QImage Rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

TEST(AboutBox, IsLaidOutAsDesigned)
{
    TfrmAboutMan box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About..."));
    EXPECT_EQ(box.size(), QSize(344, 302));
    EXPECT_EQ(box.minimumSize(), QSize(344, 302));
    EXPECT_EQ(box.maximumSize(), QSize(344, 302));
    EXPECT_EQ(box.Position, TPosition::ScreenCenter);
    EXPECT_EQ(box.windowType(), Qt::Dialog);
    EXPECT_TRUE(box.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(box.Label1->text(), QStringLiteral("Ａｂｏｕｔ 情報"));
    EXPECT_EQ(box.Button1->text(), QStringLiteral("OK"));
    EXPECT_EQ(box.imgBack->Picture().size(), QSize(300, 200));
    EXPECT_EQ(box.Image2->Picture().size(), QSize(32, 32));
    EXPECT_EQ(box.pbxView->Picture().size(), QSize(300, 200));
    EXPECT_TRUE(box.Timer1.isActive());
    EXPECT_EQ(box.Timer1.interval(), 100);
    EXPECT_EQ(box.Timer1.timerType(), Qt::PreciseTimer);
}

struct TPlaced {
    const char *Control;
    const char *Parent; // null: the box itself
    QRect Geometry;
    bool Hidden;
};

void PrintTo(const TPlaced &row, std::ostream *out)
{
    *out << row.Control;
}

class AboutBoxControl : public testing::TestWithParam<TPlaced> {
protected:
    TfrmAboutMan box;
};

TEST_P(AboutBoxControl, IsPlacedAsDesigned)
{
    const auto &[name, parent, geometry, hidden] = GetParam();
    QWidget *control = ControlOf(box, name);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->parentWidget(), ControlOf(box, parent));
    EXPECT_EQ(control->geometry(), geometry);
    EXPECT_EQ(control->isHidden(), hidden);
}

INSTANTIATE_TEST_SUITE_P(Controls, AboutBoxControl,
                         testing::Values(TPlaced{"Panel1", nullptr, {12, 4, 317, 257}, false},
                                         TPlaced{"Image2", "Panel1", {12, 12, 32, 32}, false},
                                         TPlaced{"Label1", "Panel1", {112, 20, 87, 15}, false},
                                         TPlaced{"imgBack", "Panel1", {8, 52, 300, 200}, true},
                                         TPlaced{"pbxView", "Panel1", {8, 52, 300, 200}, false},
                                         TPlaced{"Button1", nullptr, {120, 268, 101, 25}, false},
                                         TPlaced{"Memo1", nullptr, {20, 224, 301, 29}, true}),
                         [](const auto &info) { return std::string(info.param.Control); });

struct TFontOf {
    const char *Label;
    const char *Control; // null: the box itself
    const char *Family;
    int Pixels;
    bool Bold, Italic;
};

void PrintTo(const TFontOf &row, std::ostream *out)
{
    *out << row.Label;
}

class AboutBoxFont : public testing::TestWithParam<TFontOf> {
protected:
    TfrmAboutMan box;
};

TEST_P(AboutBoxFont, HasTheDesignedFaceAndPixelHeight)
{
    const auto &[label, name, family, pixels, bold, italic] = GetParam();
    QWidget *control = ControlOf(box, name);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->font().family(), QString::fromUtf8(family));
    EXPECT_EQ(QFontInfo(control->font()).pixelSize(), pixels);
    EXPECT_EQ(control->font().bold(), bold);
    EXPECT_EQ(control->font().italic(), italic);
}

INSTANTIATE_TEST_SUITE_P(Fonts, AboutBoxFont,
                         testing::Values(TFontOf{"FrmAboutMan", nullptr, "ＭＳ Ｐゴシック", 12, false, false},
                                         TFontOf{"Label1", "Label1", "ＭＳ Ｐゴシック", 15, true, true},
                                         TFontOf{"Button1", "Button1", "ＭＳ Ｐゴシック", 12, false, false},
                                         TFontOf{"Memo1", "Memo1", "ＭＳ ゴシック", 15, false, true}),
                         [](const auto &info) { return std::string(info.param.Label); });

// The credits are centred with blanks, so they need a monospaced stand-in:
// every half-width character as wide as a blank, full-width ones twice that.
TEST(AboutBox, CreditsFontIsStoodInForByAMonospacedFace)
{
    TfrmAboutMan box;
    // By the name it is listed by here: 「IPAゴシック」 in a Japanese session.
    EXPECT_EQ(QFontInfo(box.Memo1->font()).family(), QFontInfo(QFont(QStringLiteral("IPAGothic"))).family());
    const QFontMetrics metrics(box.Memo1->font());
    const int blanks = metrics.horizontalAdvance(QStringLiteral("    "));
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iW1.")), blanks);
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("　ＺＡ改")), 2 * blanks);
}

TEST(AboutBox, MemoHoldsTheCreditLines)
{
    TfrmAboutMan box;
    const QStringList lines = box.Memo1->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 22);
    const std::pair<int, const char *> text[] = {
        {11, " 　　ＺＡＮＴＯＲＥ"},      {12, "           ～ソルベク～"},
        {14, "          改造プログラム"}, {15, "　"},
        {16, "           Version 1.00"},
    };
    QSet<int> written{18, 19};
    for (const auto &[index, line] : text) {
        EXPECT_EQ(lines[index], QString::fromUtf8(line)) << index;
        written.insert(index);
    }
    for (int i = 0; i < 22; ++i)
        if (!written.contains(i)) {
            EXPECT_EQ(lines[i], QString()) << i;
        }
    EXPECT_TRUE(lines[18].contains(QStringLiteral("ZUK")));
    EXPECT_TRUE(lines[19].contains(QStringLiteral("ZUK")));
}

TEST(AboutBox, PanelHasALoweredOuterAndARaisedInnerBevel)
{
    TfrmAboutMan box;
    const QImage panel = box.Panel1->grab().toImage();
    const QPalette &colours = box.Panel1->palette();
    const QRgb dark = colours.color(QPalette::Dark).rgb(), light = colours.color(QPalette::Light).rgb();
    const int right = panel.width() - 1, bottom = panel.height() - 1;
    EXPECT_EQ(panel.pixel(0, 10), dark);      // outer edge: shadow at the top left
    EXPECT_EQ(panel.pixel(right, 10), light); // and light at the bottom right
    EXPECT_EQ(panel.pixel(1, 10), light);     // inner edge: the other way round
    EXPECT_EQ(panel.pixel(right - 1, 10), dark);
    EXPECT_EQ(panel.pixel(10, bottom), light);
    EXPECT_EQ(panel.pixel(10, bottom - 1), dark);
}

struct TPicture {
    const char *Label;
    const char *Path;
    QSize Size;
    int Colours;
};

void PrintTo(const TPicture &row, std::ostream *out)
{
    *out << row.Label;
}

class AboutBoxPicture : public testing::TestWithParam<TPicture> {};

TEST_P(AboutBoxPicture, HasItsSizeAndColourDepth)
{
    const auto &[label, path, size, colours] = GetParam();
    const QImage picture(QString::fromLatin1(path));
    EXPECT_EQ(picture.size(), size);
    EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
    EXPECT_EQ(picture.colorCount(), colours);
}

INSTANTIATE_TEST_SUITE_P(Pictures, AboutBoxPicture,
                         testing::Values(TPicture{"Back", ":/pelnax/back.png", {300, 200}, 256},
                                         TPicture{"Emblem", ":/pelnax/emblem.png", {32, 32}, 16},
                                         TPicture{"Icon", ":/pelnax/icon.png", {32, 32}, 16}),
                         [](const auto &info) { return std::string(info.param.Label); });

// Frames are drawn by calling the timer's handler, as the timer would.
class AboutFrames : public testing::Test {
protected:
    QImage NextFrame()
    {
        box.Timer1Timer();
        return Rgb(box.pbxView->Picture());
    }
    // The topmost row holding a pixel of this colour, or -1.
    static int TopRow(const QImage &frame, QRgb colour)
    {
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                if (frame.pixel(x, y) == colour)
                    return y;
        return -1;
    }

    TfrmAboutMan box;
    const QImage background = Rgb(QImage(QStringLiteral(":/pelnax/back.png")));
};

TEST_F(AboutFrames, FirstFramesShowOnlyTheBackgroundThenTheTitleClimbsAPixelAFrame)
{
    // The title is line 11 at a pitch of 19: its text starts at y = 209 - k in
    // frame k, and its ink a little lower inside the line.
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(NextFrame(), background) << k;
    int firstShown = -1;
    int inkOffset = 0;
    for (int k = 10; k < 200; ++k) {
        const QImage frame = NextFrame();
        const int top = TopRow(frame, kBlack);
        if (firstShown < 0 && top >= 0) {
            firstShown = k;
            inkOffset = top - (209 - k);
        }
        if (firstShown >= 0) {
            ASSERT_EQ(top, 209 - k + inkOffset) << k;
            if (top + 3 < frame.height()) {
                ASSERT_EQ(TopRow(frame, kGrey), top + 3) << k;
            }
        }
    }
    // The ink starts where the font puts it below the top of a line.
    QFont font(QStringLiteral("ＭＳ ゴシック"), 11);
    font.setItalic(true);
    const QFontMetrics metrics(font);
    EXPECT_NEAR(inkOffset, metrics.ascent() + metrics.tightBoundingRect(QStringLiteral("ＺＡＮＴＯＲＥ")).top(), 1);
    EXPECT_EQ(firstShown, 10 + inkOffset);
}

TEST_F(AboutFrames, ShadowIsGreyAndExactlyThreeRightAndThreeBelowTheText)
{
    QImage frame;
    for (int k = 0; k <= 250; ++k)
        frame = NextFrame();
    int blacks = 0, greys = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb pixel = frame.pixel(x, y);
            if (pixel == kBlack) {
                ++blacks;
                if (x + 3 < frame.width() && y + 3 < frame.height()) {
                    const QRgb below = frame.pixel(x + 3, y + 3);
                    ASSERT_TRUE(below == kGrey || below == kBlack) << x << "," << y;
                }
            } else if (pixel == kGrey) {
                ++greys;
                if (y >= 3) {
                    ASSERT_EQ(frame.pixel(x - 3, y - 3), kBlack) << x << "," << y;
                }
            } else {
                // Only text and shadow are drawn over the background, in two flat colours.
                ASSERT_EQ(pixel, background.pixel(x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(blacks, 500);
    EXPECT_GT(greys, 500);
}

TEST_F(AboutFrames, AfterFourHundredNineteenFramesTheCreditsStartAgain)
{
    QList<QImage> frames;
    for (int k = 0; k <= 419 + 100; ++k)
        frames.append(NextFrame());
    EXPECT_EQ(frames[419], frames[0]);
    // A frame full of text comes back exactly one cycle later, and not a frame sooner.
    ASSERT_NE(frames[100], background);
    EXPECT_EQ(frames[419 + 100], frames[100]);
    EXPECT_NE(frames[418 + 100], frames[100]);
    // The last frame of a cycle has climbed out of sight: no jump into the next.
    EXPECT_EQ(frames[418], background);
}

TEST(AboutCommand, ShowsTheBoxModallyOverTheMainWindowAndDestroysIt)
{
    TForm1 form;
    form.show();
    bool wasModal = false;
    QPointer<TfrmAboutMan> shown;
    // Runs inside the box's modal loop.
    QTimer::singleShot(0, &form, [&] {
        shown = frmAboutMan;
        wasModal = WaitFor([] { return frmAboutMan->isVisible(); }) && frmAboutMan->isModal()
            && frmAboutMan->parentWidget() == &form;
        frmAboutMan->Button1->click();
    });
    form.Button5->click();
    EXPECT_TRUE(wasModal);
    EXPECT_EQ(frmAboutMan, nullptr);
    EXPECT_TRUE(shown.isNull());
}

#ifndef _WIN32
// These remove and write-protect the text store's file. On Windows the store
// is the registry, proven by the unit tests and the zip's end-to-end test.

// The box's placement, in the store of this test (widget_main.cpp).
const char kKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman";

void ShowFramed(TForm &form)
{
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.windowHandle()->isExposed(); }));
    QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
}

// A way to close the box, as a person closes it.
struct TClosing {
    const char *Label;
    void (*Close)(TfrmAboutMan &box);
};

void PrintTo(const TClosing &row, std::ostream *out)
{
    *out << row.Label;
}

class AboutBoxClosed : public testing::TestWithParam<TClosing> {};

TEST_P(AboutBoxClosed, StoresItsPlacementAndTheBoxReopensThere)
{
    QRect closedAt;
    {
        TfrmAboutMan box;
        frmAboutMan = &box;
        ShowFramed(box);
        EXPECT_EQ(box.Position, TPosition::ScreenCenter);
        box.SetLeft(box.Left() + 40);
        box.SetTop(box.Top() + 30);
        closedAt = OuterGeometry(box);
        GetParam().Close(box);
        frmAboutMan = nullptr;
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(StoredPlacement(kKey), closedAt);
    }
    TfrmAboutMan again;
    EXPECT_EQ(again.Position, TPosition::Designed);
    ShowFramed(again);
    EXPECT_EQ(again.frameGeometry(), closedAt);
    EXPECT_EQ(again.size(), QSize(344, 302));
}

TEST_P(AboutBoxClosed, ARefusedSaveShowsTheErrorOnceAndTheBoxClosesAllTheSame)
{
    ::mkdir((std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelnax").c_str(), 0700);
    WriteBytes(StorePath(), {'R', 'E', 'G', 'E', 'D', 'I', 'T', '4', '\n'});
    TMessageRecorder messages;
    TForm1 form;
    form.show();
    // Runs inside the box's modal loop.
    QTimer::singleShot(0, &form, [&] {
        TfrmAboutMan *box = frmAboutMan;
        WaitFor([&] { return box->isVisible(); });
        const TWriteProtect protect(StorePath());
        GetParam().Close(*box);
    });
    form.Button5->click();
    EXPECT_EQ(frmAboutMan, nullptr);
    EXPECT_EQ(messages.Shown,
              (std::vector<TShownMessage>{
                  {"'Top' の設定に失敗しました", TApplication::Title(), TMsgIcon::Error, TMsgButtons::Ok}}));
    EXPECT_THROW(StoredPlacement(kKey), ERegistryException);
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutBoxClosed,
                         testing::Values(TClosing{"ByOk", [](TfrmAboutMan &box) { box.Button1->click(); }},
                                         TClosing{"ByCloseBox", [](TfrmAboutMan &box) { EXPECT_TRUE(box.close()); }}),
                         [](const auto &info) { return std::string(info.param.Label); });

// A box that the about command did not open stores its own placement too.
TEST(AboutPlacement, ABoxOpenedElsewhereStoresItsOwnPlacement)
{
    TMessageRecorder messages;
    TfrmAboutMan box;
    box.show();
    ASSERT_TRUE(WaitFor([&] { return box.windowHandle()->isExposed(); }));
    const QRect at = OuterGeometry(box);
    EXPECT_TRUE(box.close());
    EXPECT_EQ(StoredPlacement(kKey), at);
    EXPECT_TRUE(messages.Shown.empty());
}

#endif

} // namespace
