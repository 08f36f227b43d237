// A save named on the command line or dropped on the window loads exactly as
// one chosen in the load command's dialog.

#include <QDateTime>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <map>
#include <gtest/gtest.h>
#include <vector>

#include "fixtures.h"
#include "forms/Unit1.h"
#include "platform/qt/ansi.h"
#include "recorder.h"

namespace {

// A path as the window shows it: with the system's separators.
std::string AsShown(const std::string &path)
{
    return PathToAnsi(FromAnsi(path));
}

class OpenFile : public testing::Test {
protected:
    // Waits for the queued load to show its path.
    void OpenLater(const std::string &path)
    {
        form.OpenSaveFileLater(path);
        ASSERT_TRUE(WaitFor([&] { return form.StatusBar1->PanelText(0) == path; })) << path;
    }
    TTempDir dir;
    TMessageRecorder messages;
    TForm1 form;
};

struct TGiven {
    const char *Label;
    const char *Name;
    std::uintmax_t Size; // or no file
    const char *Error;   // "%s" is the path
};

void PrintTo(const TGiven &row, std::ostream *out)
{
    *out << row.Label;
}

class CommandLineFile : public OpenFile, public testing::WithParamInterface<TGiven> {};

TEST_P(CommandLineFile, LoadsAsTheDialogsChoiceDoes)
{
    const auto &[label, name, size, error] = GetParam();
    const std::string path = dir.Path(name);
    if (size) {
        WriteBytes(path, {});
        std::filesystem::resize_file(path, size); // sparse: no disk is spent
    }
    OpenLater(path);
    EXPECT_EQ(form.OpenDialog1.FileName, path);
    if (!*error) {
        EXPECT_TRUE(messages.Shown.empty());
        EXPECT_TRUE(form.Button2->isEnabled());
        EXPECT_EQ(form.ZukFileDump1.GetSize(), static_cast<int>(size));
    } else {
        ASSERT_TRUE(WaitFor([&] { return !messages.Shown.empty(); }));
        EXPECT_EQ(messages.Shown,
                  (std::vector<TShownMessage>{
                      {FormatS(error, path), TApplication::Title(), TMsgIcon::None, TMsgButtons::Ok}}));
        EXPECT_FALSE(form.Button2->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CommandLineFile,
                         testing::Values(TGiven{"Save", "DATA1.ztv", 16, ""},
                                         TGiven{"Missing", "missing.ztv", 0, "ﾌｧｲﾙ %s は開けません"},
                                         TGiven{"TooLarge", "huge.ztv", std::uintmax_t{1} << 31,
                                                "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました"}),
                         [](const auto &info) { return std::string(info.param.Label); });

TEST_F(OpenFile, TheWriteCommandPatchesTheFileGivenOnTheCommandLine)
{
    const std::string path = dir.Path("DATA1.ztv");
    const TBytes original = Pattern(8);
    WriteBytes(path, original);
    OpenLater(path);
    form.CheckBox1->setChecked(true);
    form.Button2->click();
    EXPECT_EQ(messages.Shown.back().Text, "データを書き換えました。");
    EXPECT_EQ(ReadBytes(path), (TBytes{0xFF, 0xFF, 0xFF, 0xFD, original[4], original[5], original[6], original[7]}));
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), original);
}

// Sends a drag of `urls` onto the window, then drops it there: true when the
// window took the drag.
bool Drop(TForm1 &form, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    EXPECT_EQ(enter.isAccepted(), drop.isAccepted());
    return enter.isAccepted() && drop.isAccepted();
}

TEST_F(OpenFile, ADroppedSaveLoadsAsTheDialogsChoiceDoes)
{
    EXPECT_TRUE(form.acceptDrops());
    const std::string path = AsShown(dir.Path("DATA1.ztv"));
    WriteBytes(path, Pattern(5));
    ASSERT_TRUE(Drop(form, {QUrl::fromLocalFile(QString::fromStdString(path))}));
    ASSERT_TRUE(WaitFor([&] { return form.Button2->isEnabled(); }));
    EXPECT_EQ(form.StatusBar1->PanelText(0), path);
    EXPECT_EQ(form.OpenDialog1.FileName, path);
    EXPECT_EQ(form.ZukFileDump1.GetSize(), 5);
    EXPECT_TRUE(messages.Shown.empty());

    // A file that cannot be read says so, as it does when chosen in the dialog.
    ASSERT_TRUE(Drop(form, {QUrl::fromLocalFile(QString::fromStdString(dir.Root()))}));
    ASSERT_TRUE(WaitFor([&] { return !messages.Shown.empty(); }));
    EXPECT_EQ(messages.Shown[0].Text, "ﾌｧｲﾙ " + dir.Root() + " は開けません");
}

// What a drop brings: the names of saves in the test's folder, or else a
// link; none of these is one file of this computer.
struct TRefusedDrop {
    const char *Label;
    std::vector<const char *> Saves;
    const char *Link; // null: none
};

void PrintTo(const TRefusedDrop &row, std::ostream *out)
{
    *out << row.Label;
}

class ARefusedDrop : public OpenFile, public testing::WithParamInterface<TRefusedDrop> {};

TEST_P(ARefusedDrop, IsRefusedSilently)
{
    WriteBytes(dir.Path("DATA1.ztv"), Pattern(5));
    WriteBytes(dir.Path("DATA2.ztv"), Pattern(5));
    QList<QUrl> urls;
    for (const char *save : GetParam().Saves)
        urls.append(QUrl::fromLocalFile(QString::fromStdString(dir.Path(save))));
    if (GetParam().Link)
        urls.append(QUrl(QString::fromLatin1(GetParam().Link)));
    EXPECT_FALSE(Drop(form, urls));
    QApplication::processEvents();
    EXPECT_EQ(form.StatusBar1->PanelText(0), "");
    EXPECT_FALSE(form.Button2->isEnabled());
    EXPECT_TRUE(messages.Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Drops, ARefusedDrop,
                         testing::Values(TRefusedDrop{"SeveralFiles", {"DATA1.ztv", "DATA2.ztv"}, nullptr},
                                         TRefusedDrop{"WebLink", {}, "https://example.org/DATA1.ztv"},
                                         TRefusedDrop{"Nothing", {}, nullptr}),
                         [](const auto &info) { return std::string(info.param.Label); });

TEST_F(OpenFile, TheDialogOpensInTheFolderOfTheSaveLoadedLast)
{
    for (const char *folder : {"chosen", "dropped", "typo"})
        std::filesystem::create_directory(dir.Path(folder));
    const std::string chosen = dir.Path("chosen/DATA1.ztv");
    const std::string dropped = AsShown(dir.Path("dropped/DATA2.ztv"));
    WriteBytes(chosen, Pattern(4));
    WriteBytes(dropped, Pattern(4));

    AnswerNextFileDialog(chosen.c_str());
    form.Button1->click();
    QString openedIn;
    AnswerNextFileDialog(nullptr, &openedIn);
    form.Button1->click();
    EXPECT_EQ(AsShown(ToAnsi(openedIn)), AsShown(dir.Path("chosen")));

    ASSERT_TRUE(Drop(form, {QUrl::fromLocalFile(QString::fromStdString(dropped))}));
    ASSERT_TRUE(WaitFor([&] { return form.StatusBar1->PanelText(0) == dropped; }));
    AnswerNextFileDialog(dir.Path("typo/missing.ztv").c_str(), &openedIn);
    form.Button1->click();
    EXPECT_EQ(AsShown(ToAnsi(openedIn)), AsShown(dir.Path("dropped")));

    // A load that failed is not where the player was.
    AnswerNextFileDialog(nullptr, &openedIn);
    form.Button1->click();
    EXPECT_EQ(AsShown(ToAnsi(openedIn)), AsShown(dir.Path("dropped")));
}

// The folder of the save loaded last is kept in the store, beside the
// window's placement, so that after a restart the dialog opens there, not in
// the working folder; one removed since is no bar.
TEST_F(OpenFile, AfterARestartTheDialogOpensInTheFolderOfTheSaveLoadedLast)
{
    std::filesystem::create_directory(dir.Path("saves"));
    WriteBytes(dir.Path("saves/DATA1.ztv"), Pattern(4));
    OpenLater(dir.Path("saves/DATA1.ztv"));
    {
        TForm1 restarted;
        QString openedIn;
        AnswerNextFileDialog(nullptr, &openedIn);
        restarted.Button1->click();
        EXPECT_EQ(AsShown(ToAnsi(openedIn)), AsShown(dir.Path("saves")));
    }
    std::filesystem::remove_all(dir.Path("saves"));
    TForm1 restarted;
    QString openedIn;
    AnswerNextFileDialog(nullptr, &openedIn);
    restarted.Button1->click();
    EXPECT_FALSE(openedIn.isEmpty());
    EXPECT_NE(AsShown(ToAnsi(openedIn)), AsShown(dir.Path("saves")));
}

// The dialog speaks Japanese in every locale: its list gives a folder's and a
// save's type in Japanese, whole, and sizes and dates as written in Japan.
TEST_F(OpenFile, TheDialogsListSpeaksJapaneseAndShowsTheTypeWhole)
{
    std::filesystem::create_directory(dir.Path("ゲーム"));
    WriteBytes(dir.Path("DATA1.ztv"), Pattern(8));
    const QDateTime modified = QFileInfo(QString::fromStdString(dir.Path("DATA1.ztv"))).lastModified();
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    struct TRowSeen {
        QString Type, Size, Modified;
    };
    std::map<QString, TRowSeen> seen;
    int typeWidth = 0, typeNeeds = 0;
    form.OpenDialog1.InitialDir = dir.Root();
    WithNextFileDialog([&](QFileDialog &dialog) {
        auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        QAbstractItemModel *list = details->model();
        WaitFor([&] { return list->rowCount(details->rootIndex()) == 2; });
        for (int row = 0; row < list->rowCount(details->rootIndex()); ++row) {
            const auto cell = [&](int column) {
                return list->index(row, column, details->rootIndex()).data().toString();
            };
            seen[cell(0)] = {cell(2), cell(1), cell(3)};
            typeNeeds = std::max(typeNeeds, details->fontMetrics().horizontalAdvance(cell(2)));
        }
        typeWidth = details->header()->sectionSize(2);
        dialog.reject();
    });
    form.Button1->click();
    ASSERT_EQ(seen.size(), 2u);
    // The folder by whatever name the list gives it (Wine's differs in form).
    const auto folder = std::find_if(seen.begin(), seen.end(),
                                     [](const auto &row) { return row.first != "DATA1.ztv"; });
    ASSERT_NE(folder, seen.end());
    EXPECT_EQ(folder->second.Type.toStdString(), "フォルダー") << folder->first.toStdString();
    EXPECT_EQ(seen[QStringLiteral("DATA1.ztv")].Type.toStdString(), "ｾｰﾌﾞﾃﾞｰﾀ");
    EXPECT_EQ(seen[QStringLiteral("DATA1.ztv")].Size, japanese.formattedDataSize(8));
    EXPECT_EQ(seen[QStringLiteral("DATA1.ztv")].Modified, japanese.toString(modified, QLocale::ShortFormat));
    EXPECT_GT(typeWidth, typeNeeds) << "the type column cuts its text";
}

} // namespace
