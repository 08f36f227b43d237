// What a screen reader is told: the windows' roles and names, the credits
// that are only drawn, the emblem, the status bar and the path it shows.

#include <QAccessible>
#include <QFileDialog>
#include <QListWidget>
#include <QTextBrowser>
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

// The help viewer is a frame named by its caption; its text is read as text.
TEST(Accessible, TheHelpViewerIsAFrameWhoseTextIsRead)
{
    TMessageRecorder messages;
    TForm1 form;
    form.Button4->click();
    auto *viewer = form.findChild<QWidget *>(QStringLiteral("HelpViewer"));
    ASSERT_TRUE(viewer);
    QAccessibleInterface *frame = Accessible(viewer);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), viewer->windowTitle());
    auto *browser = viewer->findChild<QTextBrowser *>();
    QAccessibleInterface *text = Accessible(browser);
    EXPECT_FALSE(text->text(QAccessible::Name).isEmpty());
    QAccessibleTextInterface *characters = text->textInterface();
    ASSERT_TRUE(characters);
    EXPECT_EQ(characters->text(0, characters->characterCount()), browser->toPlainText());
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("ファイル読み込み")));
}

TEST(Accessible, TheAboutBoxsInnerPanelIsAPanel)
{
    TfrmAboutMan box;
    EXPECT_EQ(Accessible(box.Panel1)->role(), QAccessible::Pane);
}

#ifndef _WIN32
// The load dialog's list of names that are no UTF-8 is named by its heading
// and tells each entry by its name, as Qt's own file list does.
TEST(Accessible, TheListOfNamesThatAreNoUtf8IsNamedAndTellsItsEntries)
{
    TMessageRecorder messages;
    TTempDir dir;
    WriteBytes(dir.Path("caf\xE9.ztv"), Pattern(3));
    WriteBytes(dir.Path("\xE9t\xE9.ztv"), Pattern(3));
    TForm1 form;
    form.OpenDialog1.InitialDir = dir.Root();
    QString name;
    QStringList entries;
    WithNextFileDialog([&](QFileDialog &dialog) {
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("UndecodableNames"));
        if (list) {
            QAccessibleInterface *accessible = Accessible(list);
            name = accessible->text(QAccessible::Name);
            for (int i = 0; i < accessible->childCount(); ++i)
                if (QAccessibleInterface *entry = accessible->child(i); entry->role() == QAccessible::ListItem)
                    entries.append(entry->text(QAccessible::Name));
        }
        dialog.reject();
    });
    form.Button1->click();
    EXPECT_EQ(name, QStringLiteral("文字化けした名前のファイル："));
    EXPECT_EQ(entries, (QStringList{QStringLiteral("caf\uFFFD.ztv"), QStringLiteral("\uFFFDt\uFFFD.ztv")}));
}
#endif

} // namespace
