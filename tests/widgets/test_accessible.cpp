// What a screen reader is told: the windows' roles and names, the credits
// that are only drawn, the emblem, the status bar and the path it shows.

#include <QAccessible>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "forms/Aboutman.h"
#include "forms/Unit1.h"
#include "recorder.h"

namespace {

QAccessibleInterface *Accessible(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object);
}

struct TWindowRole {
    const char *Label;
    bool AboutBox; // else the main window
    QAccessible::Role Role;
    const char *Name;
};

void PrintTo(const TWindowRole &row, std::ostream *out)
{
    *out << row.Label;
}

class AccessibleWindow : public testing::TestWithParam<TWindowRole> {};

TEST_P(AccessibleWindow, IsAFrameOrADialogNamedByItsCaption)
{
    TForm1 form;
    TfrmAboutMan box(&form);
    QWidget *window = GetParam().AboutBox ? static_cast<QWidget *>(&box) : &form;
    QAccessibleInterface *accessible = Accessible(window);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), GetParam().Role);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(GetParam().Name));
}

INSTANTIATE_TEST_SUITE_P(Windows, AccessibleWindow,
                         testing::Values(TWindowRole{"MainWindow", false, QAccessible::Window, "ＺＡＮＴＯＲＥ"},
                                         TWindowRole{"AboutBox", true, QAccessible::Dialog, "About..."}),
                         [](const auto &info) { return std::string(info.param.Label); });

TEST(Accessible, TheCreditsAndTheEmblemAreNamedPictures)
{
    TfrmAboutMan box;
    QAccessibleInterface *credits = Accessible(box.pbxView);
    EXPECT_EQ(credits->role(), QAccessible::Graphic);
    const QString lines = credits->text(QAccessible::Name);
    for (const char *line : {"ＺＡＮＴＯＲＥ", "～ソルベク～", "改造プログラム", "Version 1.00", "Programmed by ZUK",
                             "Copyright (C) ZUK"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(line))) << line << " in " << lines.toStdString();
    EXPECT_EQ(Accessible(box.Image2)->role(), QAccessible::Graphic);
    EXPECT_EQ(Accessible(box.Image2)->text(QAccessible::Name), QStringLiteral("ZUK"));
}

TEST(Accessible, TheStatusBarIsNamedAndItsTextIsThePath)
{
    TMessageRecorder messages;
    TTempDir dir;
    TForm1 form;
    QAccessibleInterface *bar = Accessible(form.StatusBar1);
    EXPECT_EQ(bar->role(), QAccessible::StatusBar);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("ファイル名"));
    QAccessibleTextInterface *text = bar->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->characterCount(), 0);

    const std::string path = dir.Path("セーブ/DATA1.ztv");
    form.OpenSaveFile(path);
    EXPECT_EQ(text->text(0, text->characterCount()), QString::fromStdString(path));
}

} // namespace
