// Saves from where players have them: names that are no UTF-8, in the load
// dialog and dropped as file managers send them, percent-escaped; this
// machine by its own names; another machine's files. And the boxes a load
// shows stand over the main window, however the load began.

#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>

#include "fixtures.h"
#include "forms/Unit1.h"
#include "platform/qt/ansi.h"
#include "recorder.h"

namespace {

// Drags a text/uri-list onto the window and drops it there; true when taken.
bool DropUriList(TForm1 &form, const QByteArray &uriList)
{
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    return drop.isAccepted();
}

// A path as a file URL's path: "/" separated, every byte past ASCII escaped.
QByteArray UrlPath(const std::string &path)
{
    QByteArray bytes = QByteArray::fromStdString(path).replace('\\', '/');
    if (!bytes.startsWith('/'))
        bytes.prepend('/'); // a drive on Windows
    return bytes.toPercentEncoding("/:");
}

class Drops : public testing::Test {
protected:
    TTempDir dir;
    TMessageRecorder messages;
    TForm1 form;
};

struct THost {
    const char *Label;
    const char *Name; // null: the machine's own host name
};

void PrintTo(const THost &row, std::ostream *out)
{
    *out << row.Label;
}

class ADropNamingThisMachine : public Drops, public testing::WithParamInterface<THost> {};

TEST_P(ADropNamingThisMachine, IsLocal)
{
    const QString host = GetParam().Name ? QString::fromLatin1(GetParam().Name) : QSysInfo::machineHostName();
    const std::string path = PathToAnsi(FromAnsi(dir.Path("DATA1.ztv")));
    WriteBytes(path, Pattern(6));
    ASSERT_TRUE(DropUriList(form, "file://" + host.toUtf8() + UrlPath(path) + "\r\n")) << host.toStdString();
    ASSERT_TRUE(WaitFor([&] { return form.StatusBar1->PanelText(0) == path; }));
    EXPECT_EQ(form.ZukFileDump1.GetSize(), 6);
    EXPECT_TRUE(messages.Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, ADropNamingThisMachine,
                         testing::Values(THost{"Localhost", "localhost"}, THost{"LocalhostInCapitals", "LOCALHOST"},
                                         THost{"HostName", nullptr}),
                         [](const auto &info) { return std::string(info.param.Label); });

#ifndef _WIN32
TEST_F(Drops, AnotherMachinesFileIsRefusedAtTheDrag)
{
    WriteBytes(dir.Path("DATA1.ztv"), Pattern(6));
    EXPECT_FALSE(DropUriList(form, "file://elsewhere.invalid" + UrlPath(dir.Path("DATA1.ztv")) + "\r\n"));
    QApplication::processEvents();
    EXPECT_EQ(form.StatusBar1->PanelText(0), "");
    EXPECT_TRUE(messages.Shown.empty());
}

// Linux names are bytes: Latin-1 and Shift-JIS ones from old archives are
// loaded, backed up and written under their own bytes, and shown as well as
// they decode.
struct TByteName {
    const char *Label;
    const char *Name, *Backup, *Shown; // null: shown as it may decode
};

void PrintTo(const TByteName &row, std::ostream *out)
{
    *out << row.Label;
}

class ADroppedNameThatIsNoUtf8 : public Drops, public testing::WithParamInterface<TByteName> {};

TEST_P(ADroppedNameThatIsNoUtf8, IsLoadedBackedUpAndWrittenUnderItsOwnBytes)
{
    const auto &[label, name, backup, shown] = GetParam();
    const std::string path = dir.Path(name);
    const TBytes original = Pattern(8);
    WriteBytes(path, original);
    ASSERT_TRUE(DropUriList(form, "file://" + UrlPath(path) + "\r\n")) << path;
    ASSERT_TRUE(WaitFor([&] { return form.StatusBar1->PanelText(0) == path; })) << path;
    EXPECT_TRUE(messages.Shown.empty()) << messages.Shown.front().Text;
    const QString panel = form.StatusBar1->Panel(0)->accessibleName(); // the panel's text whole
    EXPECT_TRUE(panel.startsWith(QString::fromStdString(dir.Root()))) << panel.toStdString();
    if (shown) {
        EXPECT_TRUE(panel.endsWith(QString::fromUtf8(shown))) << panel.toStdString();
    }

    form.CheckBox1->setChecked(true);
    form.Button2->click();
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "データを書き換えました。");
    EXPECT_EQ(ReadBytes(dir.Path(backup)), original);
    EXPECT_EQ(ReadBytes(path).front(), 0xFF);
}

INSTANTIATE_TEST_SUITE_P(Names, ADroppedNameThatIsNoUtf8,
                         testing::Values(TByteName{"Latin1", "caf\xE9.ztv", "caf\xE9.BAK", "caf\uFFFD.ztv"},
                                         TByteName{"ShiftJis", "\x83Z\x81[\x83u.ztv", "\x83Z\x81[\x83u.BAK",
                                                   nullptr}), // セーブ in Shift-JIS
                         [](const auto &info) { return std::string(info.param.Label); });

// A name in the load dialog's list of names that are no UTF-8, and as it is
// offered there: decoded as the Shift-JIS of Japanese Windows where it is
// that, else with each byte that is no UTF-8 as 「�」.
struct TOfferedName {
    const char *Label;
    const char *Name;
    const char *Offered;
};

void PrintTo(const TOfferedName &row, std::ostream *out)
{
    *out << row.Label;
}

class TheLoadDialogsListOfNamesThatAreNoUtf8 : public Drops, public testing::WithParamInterface<TOfferedName> {};

TEST_P(TheLoadDialogsListOfNamesThatAreNoUtf8, OffersOneAsItDecodesLoadsItUnderItsOwnBytesAndOpensThereNext)
{
    const auto &[label, name, offeredAs] = GetParam();
    std::filesystem::create_directory(dir.Path("save"));
    const std::string path = dir.Path("save/" + std::string(name));
    WriteBytes(path, Pattern(7));
    WriteBytes(dir.Path("save/ok.ztv"), Pattern(3));                   // Qt's dialog lists it
    WriteBytes(dir.Path("save/caf\xE9.txt"), Pattern(3));              // not a save
    std::filesystem::create_directory(dir.Path("save/\xE9t\xE9.ztv")); // not a file
    form.OpenDialog1.InitialDir = dir.Path("save");

    QStringList offered;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(window); dialog && dialog->isVisible()) {
                poll.stop();
                auto *list = dialog->findChild<QListWidget *>(QStringLiteral("UndecodableNames"));
                if (!list || list->isHidden() || list->count() == 0) {
                    dialog->reject();
                    return;
                }
                for (int i = 0; i < list->count(); ++i)
                    offered.append(list->item(i)->text());
                emit list->itemActivated(list->item(0)); // a double-click
            }
    });
    poll.start(10);
    form.Button1->click();
    EXPECT_EQ(offered, QStringList{QString::fromUtf8(offeredAs)});
    EXPECT_EQ(form.StatusBar1->PanelText(0), path);
    EXPECT_EQ(form.ZukFileDump1.GetSize(), 7);
    EXPECT_TRUE(messages.Shown.empty());

    // The next dialog opens in the folder of that save, not in the working one.
    form.OpenDialog1.InitialDir.clear();
    QString openedIn;
    AnswerNextFileDialog(nullptr, &openedIn);
    form.Button1->click();
    EXPECT_EQ(openedIn.toStdString(), dir.Path("save"));
}

INSTANTIATE_TEST_SUITE_P(Names, TheLoadDialogsListOfNamesThatAreNoUtf8,
                         testing::Values(TOfferedName{"Latin1", "caf\xE9.ztv", "caf\uFFFD.ztv"},
                                         TOfferedName{"ShiftJis",
                                                      "\x83\x66\x81\x5b\x83\x5e"
                                                      "1.ztv",
                                                      "データ1.ztv"}),
                         [](const auto &info) { return std::string(info.param.Label); });

// The load dialog's side bar offers the desktop's bookmarks that are folders
// here, for this dialog only: Qt keeps the side bar for all its programs.
TEST_F(Drops, TheLoadDialogOffersTheDesktopsBookmarksOfFoldersHere)
{
    std::filesystem::create_directory(dir.Path("Saves of mine"));
    const QUrl bookmarked = QUrl::fromLocalFile(QString::fromStdString(dir.Path("Saves of mine")));
    const QUrl gone = QUrl::fromLocalFile(QString::fromStdString(dir.Path("gone")));
    const std::string gtk = std::string(std::getenv("XDG_CONFIG_HOME")) + "/gtk-3.0";
    std::filesystem::create_directories(gtk);
    const std::string lines = bookmarked.toEncoded().toStdString() + " セーブ\n" + gone.toEncoded().toStdString()
        + "\nsftp://elsewhere.invalid/saves\n";
    WriteBytes(gtk + "/bookmarks", TBytes(lines.begin(), lines.end()));

    QList<QUrl> offered;
    WithNextFileDialog([&](QFileDialog &dialog) {
        offered = dialog.sidebarUrls();
        dialog.reject();
    });
    form.Button1->click();
    EXPECT_TRUE(offered.contains(bookmarked)) << QUrl::toStringList(offered).join(u' ').toStdString();
    EXPECT_FALSE(offered.contains(gone));
    EXPECT_FALSE(offered.contains(QUrl(QStringLiteral("sftp://elsewhere.invalid/saves"))));
    EXPECT_FALSE(QFileDialog().sidebarUrls().contains(bookmarked)) << "kept for every Qt program";
}
#endif

// A load from the command line or from a drop runs while another program
// may be active: its box stands over the main window all the same.
TEST(BoxOwner, ABoxFromAQueuedLoadStandsOverTheMainWindow)
{
    TMessageRecorder messages;
    std::vector<QWidget *> owners;
    messages.OnShow = [&] { owners.push_back(TMessageService::Owner()); };
    TTempDir dir;
    TForm1 form;
    // As when pelnax starts with a file that cannot be opened, then gets one
    // dropped from a file manager that keeps the focus.
    form.OpenSaveFileLater(dir.Path("missing.ztv"));
    QMetaObject::invokeMethod(
        &form,
        [&] {
            QWindowSystemInterface::handleWindowActivated<QWindowSystemInterface::SynchronousDelivery>(nullptr);
            form.OpenSaveFileLater(dir.Path("dropped.ztv"));
            QMetaObject::invokeMethod(
                &form, [&] { form.close(); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    Application()->Run(&form);
    ASSERT_EQ(messages.Shown.size(), 2u);
    EXPECT_EQ(owners, (std::vector<QWidget *>{&form, &form}));
}

} // namespace
