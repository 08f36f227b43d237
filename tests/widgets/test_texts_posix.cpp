// Every text of the forms fits the room its control gives it, and a bold one
// stays bold, whatever the screen: the suite runs these at scales 1, 1.5 and 2
// and font DPI 96, 120 and 144, under C.UTF-8 and ja_JP.UTF-8
// (tests/widgets/CMakeLists.txt). The fonts keep their designed pixel heights,
// so no text may grow past its box.

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <gtest/gtest.h>

#include "forms/Aboutman.h"
#include "forms/Unit1.h"
#include "recorder.h"

namespace {

struct TTextRow {
    const char *Label;
    bool AboutBox; // else the main window
    const char *Control;
};

void PrintTo(const TTextRow &row, std::ostream *out)
{
    *out << row.Label;
}

// What a control's text needs and the room the style gives it there: the ink
// in device pixels, the room in the control's coordinates.
struct TFit {
    QString Text;
    QRect Needed;
    QRect Room;
};

// Where the text's ink lies, in device pixels of the control, when drawn as
// the style draws it (by its drawItemText): aligned in `room`, at the screen's
// device pixel ratio, onto a picture with a margin all round for whatever
// would be cut. A faint fringe of smoothing does not count.
QRect InkOf(const QWidget *control, const QString &text, const QRect &room, Qt::Alignment alignment)
{
    const int margin = 40;
    const qreal ratio = control->devicePixelRatioF();
    QImage picture((control->size() + QSize(2 * margin, 2 * margin)) * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        painter.setFont(control->font());
        QPalette palette = control->palette();
        palette.setColor(QPalette::ButtonText, Qt::black);
        const auto flags = alignment | Qt::TextShowMnemonic | Qt::TextDontClip;
        control->style()->drawItemText(&painter, room.translated(margin, margin), static_cast<int>(flags), palette,
                                       true, text, QPalette::ButtonText);
    }
    QRect ink;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) > 96)
                ink |= QRect(x, y, 1, 1);
    return ink.translated(-qRound(margin * ratio), -qRound(margin * ratio));
}

QRect InDevicePixels(const QRect &rect, qreal ratio)
{
    return QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toAlignedRect();
}

TFit FitOf(QWidget *control)
{
    QStyle *style = control->style();
    if (auto *box = qobject_cast<QCheckBox *>(control)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        option.iconSize = box->iconSize();
        const QRect room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        return {box->text(), InkOf(control, box->text(), room, Qt::AlignLeft | Qt::AlignVCenter), room};
    }
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.features = button->autoDefault() ? QStyleOptionButton::AutoDefaultButton : QStyleOptionButton::None;
        const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return {button->text(), InkOf(control, button->text(), room, Qt::AlignCenter), room};
    }
    if (auto *group = qobject_cast<QGroupBox *>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.lineWidth = 1;
        const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        return {group->title(), InkOf(control, group->title(), label, Qt::AlignCenter), group->rect()};
    }
    auto *label = qobject_cast<QLabel *>(control);
    const QRect room = label->contentsRect();
    return {label->text(), InkOf(control, label->text(), room, label->alignment()), room};
}

// The row's control, in its window shown.
class FormText : public testing::TestWithParam<TTextRow> {
protected:
    QWidget *ShownControl()
    {
        QWidget &window = GetParam().AboutBox ? static_cast<QWidget &>(box) : form;
        window.show();
        return WaitFor([&] { return window.isVisible(); }) ? ControlOf(window, GetParam().Control) : nullptr;
    }
    TMessageRecorder messages;
    TForm1 form;
    TfrmAboutMan box{&form};
};

TEST_P(FormText, FitsItsControl)
{
    QWidget *control = ShownControl();
    ASSERT_TRUE(control);
    const TFit fit = FitOf(control);
    ASSERT_FALSE(fit.Text.isEmpty());
    const QRect visible = InDevicePixels(fit.Room.intersected(control->rect()), control->devicePixelRatioF());
    EXPECT_TRUE(visible.contains(fit.Needed))
        << fit.Text.toStdString() << " needs " << testing::PrintToString(fit.Needed) << ", has "
        << testing::PrintToString(visible) << " in " << QFontInfo(control->font()).family().toStdString() << " "
        << QFontInfo(control->font()).pixelSize() << " px at " << control->logicalDpiY() << " DPI, ratio "
        << control->devicePixelRatioF();
}

// The ink of `text` drawn as `control`'s style draws its text, in `font`,
// onto a white picture of 300 x 60 at device pixel ratio `ratio`: how many
// device pixels are more black than not.
int InkPixels(const QWidget *control, const QFont &font, const QString &text, qreal ratio)
{
    const QSize size(300, 60);
    QImage picture(size * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.setFont(font);
        QPalette palette = control->palette();
        palette.setColor(QPalette::ButtonText, Qt::black);
        control->style()->drawItemText(&painter, QRect(QPoint(), size), Qt::AlignCenter, palette, true, text,
                                       QPalette::ButtonText);
    }
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ink += qGray(picture.pixel(x, y)) < 128;
    return ink;
}

// A text designed bold is as bold on a scaled screen as the same text drawn
// bold at the screen's own pixel height on an unscaled one. The stand-in faces
// have no bold of their own, so it is made from the regular one, by an amount
// that follows the pixel height drawn at: made at the designed height and
// scaled up after, the strokes are hardly wider than the regular weight's.
TEST_P(FormText, IsDrawnBoldWhereDesigned)
{
    QWidget *control = ShownControl();
    ASSERT_TRUE(control);
    const QFont font = control->font();
    if (!font.bold())
        GTEST_SKIP() << "designed in the regular weight";
    const QString text = FitOf(control).Text;
    const qreal ratio = control->devicePixelRatioF();
    QFont onScreen = font; // at the screen's pixel height, as a point is a pixel at 72 DPI
    onScreen.setPointSizeF(font.pixelSize() * ratio * 72 / control->logicalDpiY());
    QFont regular = onScreen;
    regular.setBold(false);
    const int bold = InkPixels(control, font, text, ratio), expected = InkPixels(control, onScreen, text, 1),
              plain = InkPixels(control, regular, text, 1);
    ASSERT_GT(expected * 10, plain * 13) << "unscaled, the bold one is no bolder than the regular one";
    EXPECT_GE(bold * 100, expected * 95)
        << text.toStdString() << " in " << QFontInfo(font).family().toStdString() << " "
        << QFontInfo(font).pixelSize() << " px at " << control->logicalDpiY() << " DPI, ratio " << ratio << ": "
        << bold << " pixels of ink, " << expected << " drawn unscaled, " << plain << " in the regular weight";
}

INSTANTIATE_TEST_SUITE_P(Forms, FormText,
                         testing::Values(TTextRow{"MainWindow_GroupBox1", false, "GroupBox1"},
                                         TTextRow{"MainWindow_CheckBox1", false, "CheckBox1"},
                                         TTextRow{"MainWindow_Button1", false, "Button1"},
                                         TTextRow{"MainWindow_Button2", false, "Button2"},
                                         TTextRow{"MainWindow_Button3", false, "Button3"},
                                         TTextRow{"MainWindow_Button4", false, "Button4"},
                                         TTextRow{"MainWindow_Button5", false, "Button5"},
                                         TTextRow{"AboutBox_Label1", true, "Label1"},
                                         TTextRow{"AboutBox_Button1", true, "Button1"}),
                         [](const auto &info) { return std::string(info.param.Label); });

} // namespace
