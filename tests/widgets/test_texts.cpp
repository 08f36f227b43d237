// Every text of the forms fits the room its control gives it, whatever the
// screen: the suite runs these at scales 1, 1.5 and 2 and font DPI 96, 120 and
// 144, under C.UTF-8 and ja_JP.UTF-8 (tests/widgets/CMakeLists.txt). The
// fonts keep their designed pixel heights, so no text may grow past its box.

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
// the style draws it: aligned in `room`, at the screen's device pixel ratio,
// onto a picture with a margin all round for whatever would be cut. A faint
// fringe of smoothing does not count.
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
        painter.setPen(Qt::black);
        const auto flags = alignment | Qt::TextShowMnemonic | Qt::TextDontClip;
        painter.drawText(room.translated(margin, margin), static_cast<int>(flags), text);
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
        return {group->title(), InkOf(control, group->title(), label, Qt::AlignCenter),
                group->rect()};
    }
    auto *label = qobject_cast<QLabel *>(control);
    const QRect room = label->contentsRect();
    return {label->text(), InkOf(control, label->text(), room, label->alignment()), room};
}

class FormText : public testing::TestWithParam<TTextRow> {};

TEST_P(FormText, FitsItsControl)
{
    TMessageRecorder messages;
    TForm1 form;
    TfrmAboutMan box(&form);
    QWidget &window = GetParam().AboutBox ? static_cast<QWidget &>(box) : form;
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    QWidget *control = ControlOf(window, GetParam().Control);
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
