// Every window of the program is drawn in the proportional stand-in for the
// designed face, in every locale: under ja_JP.UTF-8 fontconfig would give the
// windows without a face of their own (Qt's load dialog, the message boxes,
// the help viewer) the fixed-width IPAゴシック.

#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QTextBrowser>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

#include "forms/Unit1.h"
#include "platform/qt/opendialog.h"
#include "recorder.h"

namespace {

// A kind of window, and the font of its text once it is up.
struct TWindowKind {
    const char *Label;
    QFont (*TextFont)();
};

void PrintTo(const TWindowKind &row, std::ostream *out)
{
    *out << row.Label;
}

QFont LoadDialogFont()
{
    QFont font;
    WithNextFileDialog([&](QFileDialog &dialog) {
        font = dialog.findChild<QListView *>(QStringLiteral("listView"))->font();
        dialog.reject();
    });
    TOpenDialog dialog;
    dialog.Filter = "ｾｰﾌﾞﾃﾞｰﾀ（*.ZTV）|*.ztv";
    dialog.Execute(nullptr);
    return font;
}

// The real message box, as the message service shows it.
QFont MessageBoxFont()
{
    QFont font;
    QTimer::singleShot(0, qApp, [&] {
        QMessageBox *box = nullptr;
        WaitFor([&] { return (box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) != nullptr; });
        if (!box)
            return;
        font = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))->font();
        box->reject();
    });
    ShowMessage("データを書き換えました。");
    return font;
}

QFont HelpViewerFont()
{
    TMessageRecorder messages;
    TForm1 form;
    form.Button4->click();
    auto *viewer = form.findChild<QWidget *>(QStringLiteral("HelpViewer"));
    return viewer ? viewer->findChild<QTextBrowser *>()->font() : QFont();
}

class WindowFace : public testing::TestWithParam<TWindowKind> {};

TEST_P(WindowFace, IsTheProportionalStandInForTheDesignedFace)
{
    const QFont font = GetParam().TextFont();
    EXPECT_EQ(QFontInfo(font).family().toStdString(),
              QFontInfo(QFont(QStringLiteral("IPAPGothic"))).family().toStdString());
    // Full-width letters narrower than the cells of a fixed-width face.
    const QFontMetrics metrics(font);
    EXPECT_LT(metrics.horizontalAdvance(QStringLiteral("ＣＧモード")),
              5 * metrics.horizontalAdvance(QStringLiteral("モ")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, WindowFace,
                         testing::Values(TWindowKind{"LoadDialog", LoadDialogFont},
                                         TWindowKind{"MessageBox", MessageBoxFont},
                                         TWindowKind{"HelpViewer", HelpViewerFont}),
                         [](const auto &info) { return std::string(info.param.Label); });

} // namespace
