#include <QApplication>
#include <QFontInfo>
#include <QHelpEvent>
#include <QToolTip>
#include <QLabel>
#include <QTextBrowser>
#include <algorithm>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "forms/Unit1.h"
#include "recorder.h"

namespace {

TEST(MainWindow, IsLaidOutAsDesigned)
{
    TForm1 form;
    EXPECT_EQ(Form1, &form);
    EXPECT_EQ(form.size(), QSize(203, 319));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("ＺＡＮＴＯＲＥ"));
    EXPECT_EQ(form.Position, TPosition::ScreenCenter);
    EXPECT_FALSE(form.windowIcon().isNull());
    EXPECT_EQ(form.CheckBox1->parentWidget(), form.GroupBox1);
    EXPECT_EQ(form.GroupBox1->title(), QStringLiteral("ソルベク"));
    EXPECT_EQ(form.CheckBox1->text(), QStringLiteral("ＣＧモード"));
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_FALSE(form.Button2->isEnabled());
    ASSERT_EQ(form.StatusBar1->PanelCount(), 1);
    EXPECT_EQ(form.StatusBar1->Panel(0)->width(), 500);
}

struct TPlaced {
    const char *Name;
    QRect Geometry;
};

void PrintTo(const TPlaced &row, std::ostream *out)
{
    *out << row.Name;
}

class MainWindowControl : public testing::TestWithParam<TPlaced> {
protected:
    TForm1 form;
};

TEST_P(MainWindowControl, IsPlacedAsDesigned)
{
    const auto &[name, geometry] = GetParam();
    QWidget *control = ControlOf(form, name);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->geometry(), geometry);
}

INSTANTIATE_TEST_SUITE_P(Controls, MainWindowControl,
                         testing::Values(TPlaced{"GroupBox1", {8, 8, 185, 81}},
                                         TPlaced{"CheckBox1", {40, 32, 97, 17}},
                                         TPlaced{"Button1", {8, 104, 185, 25}}, TPlaced{"Button2", {8, 144, 185, 25}},
                                         TPlaced{"Button3", {8, 184, 185, 25}}, TPlaced{"Button4", {8, 224, 185, 25}},
                                         TPlaced{"Button5", {8, 264, 185, 25}},
                                         TPlaced{"StatusBar1", {0, 300, 203, 19}}),
                         [](const auto &info) { return std::string(info.param.Name); });

struct TCaption {
    const char *Button;
    const char *Text;
};

void PrintTo(const TCaption &row, std::ostream *out)
{
    *out << row.Button;
}

class MainWindowButton : public testing::TestWithParam<TCaption> {
protected:
    TForm1 form;
};

TEST_P(MainWindowButton, HasItsCaptionAndIsNoDefaultButton)
{
    const auto &[name, text] = GetParam();
    auto *button = qobject_cast<QPushButton *>(ControlOf(form, name));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QString::fromUtf8(text));
    EXPECT_FALSE(button->isDefault() || button->autoDefault());
}

INSTANTIATE_TEST_SUITE_P(Buttons, MainWindowButton,
                         testing::Values(TCaption{"Button1", "ファイル読み込み"},
                                         TCaption{"Button2", "ファイル書き込み"}, TCaption{"Button3", "終了"},
                                         TCaption{"Button4", "Ｈｅｌｐ．．．"},
                                         TCaption{"Button5", "Ａｂｏｕｔ．．．"}),
                         [](const auto &info) { return std::string(info.param.Button); });

struct TFontOf {
    const char *Label;
    const char *Control; // null: the form itself
    int Pixels;
    bool Bold;
};

void PrintTo(const TFontOf &row, std::ostream *out)
{
    *out << row.Label;
}

class MainWindowFont : public testing::TestWithParam<TFontOf> {
protected:
    TForm1 form;
};

TEST_P(MainWindowFont, HasTheDesignedFaceAndPixelHeight)
{
    const auto &[label, name, pixels, bold] = GetParam();
    QWidget *control = ControlOf(form, name);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(QFontInfo(control->font()).pixelSize(), pixels);
    EXPECT_EQ(control->font().bold(), bold);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, MainWindowFont,
    testing::Values(TFontOf{"Form1", nullptr, 12, false}, TFontOf{"GroupBox1", "GroupBox1", 15, true},
                    TFontOf{"CheckBox1", "CheckBox1", 15, true}, TFontOf{"Button1", "Button1", 15, true},
                    TFontOf{"Button5", "Button5", 15, true}, TFontOf{"StatusBar1", "StatusBar1", 12, false}),
    [](const auto &info) { return std::string(info.param.Label); });

// The requested face is stood in for by the proportional Japanese Gothic face
// in every locale, also where fontconfig's own rules would answer the
// requested name with a fixed-width one.
TEST(MainWindow, FontIsStoodInForByTheProportionalGothicFace)
{
    TForm1 form;
    const QString standIn = QFontInfo(form.CheckBox1->font()).family();
    EXPECT_EQ(standIn, QFontInfo(QFont(QStringLiteral("IPAPGothic"))).family()) << standIn.toStdString();
    // Full-width letters narrower than the 15-pixel cells of a fixed-width face.
    EXPECT_LT(QFontMetrics(form.CheckBox1->font()).horizontalAdvance(QStringLiteral("ＣＧモード")), 5 * 15);
}

TEST(MainWindow, TabOrderRunsThroughTheOptionThenTheButtons)
{
    TForm1 form;
    QWidget *expected[] = {form.CheckBox1, form.Button1, form.Button2, form.Button3, form.Button4, form.Button5};
    for (int i = 0; i + 1 < 6; ++i)
        EXPECT_EQ(expected[i]->nextInFocusChain(), expected[i + 1]) << i;
}

TEST(MainWindow, StatusBarStaysDockedAtTheBottomWhenResized)
{
    TForm1 form;
    form.show();
    form.resize(400, 500);
    ASSERT_TRUE(WaitFor([&] { return form.size() == QSize(400, 500); }));
    EXPECT_EQ(form.StatusBar1->geometry(), QRect(0, 481, 400, 19));
    EXPECT_EQ(form.Button5->geometry(), QRect(8, 264, 185, 25));
}

class LoadCommand : public testing::Test {
protected:
    void Load(const char *typed)
    {
        AnswerNextFileDialog(typed);
        form.Button1->click();
    }
    // A path as the system shows it: with "\" on Windows.
    static std::string Shown(std::string path)
    {
#ifdef _WIN32
        std::replace(path.begin(), path.end(), '/', '\\');
#endif
        return path;
    }
    TTempDir dir;
    TMessageRecorder messages;
    TForm1 form;
};

TEST_F(LoadCommand, SuccessShowsThePathFillsTheBufferAndEnablesWrite)
{
    const TBytes content = Pattern(10);
    const std::string path = dir.Path("DATA1.ztv");
    WriteBytes(path, content);
    Load(path.c_str());
    EXPECT_TRUE(messages.Shown.empty());
    EXPECT_EQ(form.StatusBar1->PanelText(0), Shown(path));
    EXPECT_TRUE(form.Button2->isEnabled());
    EXPECT_EQ(form.ZukFileDump1.GetSize(), 10);
    EXPECT_EQ(form.ZukFileDump1.ReadByte(9), content[9]);

    // A second file replaces the status text and the buffer.
    WriteBytes(dir.Path("DATA2.ztv"), Pattern(3, 2));
    Load(dir.Path("DATA2.ztv").c_str());
    EXPECT_EQ(form.StatusBar1->PanelText(0), Shown(dir.Path("DATA2.ztv")));
    EXPECT_EQ(form.ZukFileDump1.GetSize(), 3);
}

// The panel runs past the window and shows a long path with its middle left
// out, the file name kept; pointing at it shows the path whole.
TEST_F(LoadCommand, TheStatusPanelsTooltipShowsTheWholePath)
{
    const std::string path = dir.Path("セーブ データ データ１.ztv");
    WriteBytes(path, Pattern(4));
    form.show();
    Load(path.c_str());
    QLabel *panel = form.StatusBar1->Panel(0);
    ASSERT_GT(panel->fontMetrics().horizontalAdvance(QString::fromStdString(path)), form.width())
        << "the path is not long enough";
#ifdef _WIN32
    const QString named = QStringLiteral("\\セーブ データ データ１.ztv");
#else
    const QString named = QStringLiteral("/セーブ データ データ１.ztv");
#endif
    EXPECT_TRUE(panel->text().endsWith(named)) << panel->text().toStdString();
    const QPoint at(form.width() / 2, panel->height() / 2);
    QHelpEvent hover(QEvent::ToolTip, at, panel->mapToGlobal(at));
    QApplication::sendEvent(panel, &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text().toStdString(), Shown(path) + "\nＣＧモードになっていません。");
    QToolTip::hideText();
}

TEST_F(LoadCommand, TypedNameOfAMissingFileFailsWithItsPathAndKeepsWriteDisabled)
{
    const std::string typed = dir.Path("missing.ztv"), path = Shown(typed);
    Load(typed.c_str());
    EXPECT_EQ(form.StatusBar1->PanelText(0), path);
    EXPECT_EQ(messages.Shown,
              (std::vector<TShownMessage>{
                  {"ﾌｧｲﾙ " + path + " は開けません", TApplication::Title(), TMsgIcon::None, TMsgButtons::Ok}}));
    EXPECT_FALSE(form.Button2->isEnabled());
}

// Busy only for the reading: the box that follows asks for a click.
TEST_F(LoadCommand, TheBoxAfterAFailedLoadHasTheUsualPointer)
{
    bool busy = true;
    messages.OnShow = [&] { busy = QGuiApplication::overrideCursor() != nullptr; };
    Load(dir.Path("missing.ztv").c_str());
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_FALSE(busy);
    EXPECT_FALSE(QGuiApplication::overrideCursor());
}

// Qt's dialog answers with "/" on every system; the panel, the messages and
// the backup get the path as the system writes it.
TEST_F(LoadCommand, APathWithSlashesIsShownAndBackedUpWithTheSystemsSeparators)
{
    std::string typed = dir.Path("DATA1.ztv");
    std::replace(typed.begin(), typed.end(), '\\', '/');
    WriteBytes(typed, Pattern(6));
    Load(typed.c_str());
    EXPECT_EQ(form.StatusBar1->PanelText(0), Shown(typed));
    EXPECT_EQ(form.OpenDialog1.FileName, Shown(typed));
    form.CheckBox1->setChecked(true);
    form.Button2->click();
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), Pattern(6));
    EXPECT_EQ(messages.Shown,
              (std::vector<TShownMessage>{
                  {"データを書き換えました。", TApplication::Title(), TMsgIcon::None, TMsgButtons::Ok}}));
}

TEST_F(LoadCommand, CancelClearsThePanelFailsWithAnEmptyPathAndKeepsWriteEnabled)
{
    WriteBytes(dir.Path("DATA1.ztv"), Pattern(8));
    Load(dir.Path("DATA1.ztv").c_str());
    ASSERT_TRUE(form.Button2->isEnabled());
    Load(nullptr);
    EXPECT_EQ(form.StatusBar1->PanelText(0), "");
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "ﾌｧｲﾙ  は開けません");
    EXPECT_TRUE(form.Button2->isEnabled());
    EXPECT_EQ(form.ZukFileDump1.GetSize(), 8);
}

TEST(ExitCommand, AsksAndClosesOnlyOnYes)
{
    TMessageRecorder messages;
    TForm1 form;
    form.show();
    messages.Answers = {TModalResult::No, TModalResult::Yes};
    form.Button3->click();
    EXPECT_EQ(messages.Shown,
              (std::vector<TShownMessage>{{"作業を終了しますか？", "終了", TMsgIcon::Question, TMsgButtons::YesNo}}));
    EXPECT_TRUE(form.isVisible());
    form.Button3->click();
    EXPECT_FALSE(form.isVisible());
}

TEST(ExitCommand, TheCloseBoxClosesWithoutAsking)
{
    TMessageRecorder messages;
    TForm1 form;
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_TRUE(messages.Shown.empty());
}

TEST(HelpCommand, ShowsTopicOneOfTheHelpFile)
{
    TMessageRecorder messages;
    TForm1 form;
    form.Button4->click();
    EXPECT_EQ(Application()->HelpFile, "PELNAX.hlp");
    auto *viewer = form.findChild<QWidget *>(QStringLiteral("HelpViewer"));
    ASSERT_TRUE(viewer) << "PELNAX.hlp is copied beside the test executable by the build";
    EXPECT_TRUE(viewer->isVisible());
    const QString text = viewer->findChild<QTextBrowser *>()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("ファイル読み込み")));
    EXPECT_TRUE(text.contains(QStringLiteral(".BAK")));
    EXPECT_TRUE(messages.Shown.empty());
}

TEST(HelpCommand, AMissingHelpFileGetsTheViewersOwnComplaint)
{
    TMessageRecorder messages;
    Application()->HelpFile = "NOSUCH.hlp";
    Application()->HelpContext(1, nullptr);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Caption, "ヘルプ");
    EXPECT_EQ(messages.Shown[0].Text, "ヘルプファイル NOSUCH.hlp が見つかりません。");
}

} // namespace
