// The load command's dialog in a game's folder below Program Files, whose
// saves Windows keeps in the user's virtual store: a virtual store of the
// test's own.

#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QSettings>
#include <QUrl>
#include <filesystem>
#include <gtest/gtest.h>
#include <utility>
#include <windows.h>

#include "fixtures.h"
#include "platform/core/files/virtualstore.h"
#include "platform/qt/ansi.h"
#include "platform/qt/opendialog.h"
#include "recorder.h"

namespace {

std::string gStore;

// Once the dialog is up: what its side bar offers, then, when `twin` is
// among them, a click on it and `name` chosen there; else the dialog cancelled.
void InNextDialog(QList<QUrl> &offered, const QUrl &twin, const QString &name)
{
    WithNextFileDialog([&offered, twin, name](QFileDialog &dialog) {
        offered = dialog.sidebarUrls();
        auto *sidebar = dialog.findChild<QListView *>(QStringLiteral("sidebar"));
        const int row = static_cast<int>(offered.indexOf(twin));
        if (!sidebar || row < 0) {
            dialog.reject();
            return;
        }
        sidebar->setCurrentIndex(sidebar->model()->index(row, 0)); // as a click does
        dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
        QMetaObject::invokeMethod(&dialog, "accept");
    });
}

TEST(OpenDialog, OffersTheVirtualStoresTwinOfAGameFolderAndASaveOnlyThereCanBeChosen)
{
    char programFiles[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableA("ProgramFiles(x86)", programFiles, sizeof programFiles);
    ASSERT_TRUE(length > 0 && length < sizeof programFiles);
    const std::string game = std::string(programFiles, length) + "\\pelnax-test-"
        + std::to_string(::GetCurrentProcessId());
    ASSERT_TRUE(std::filesystem::create_directories(game + "\\SAVE"));
    TTempDir store;
    gStore = store.Root();
    const TFolderLookup system = std::exchange(VirtualStoreRoot, [] { return Wide(gStore); });
    const std::string twin = gStore + game.substr(2) + "\\SAVE";
    const QUrl twinUrl = QUrl::fromLocalFile(FromAnsi(twin));

    // Qt keeps its dialog's side bar for all its programs, here in the test's prefix.
    QSettings qts(QSettings::UserScope, QStringLiteral("QtProject"));
    qts.remove(QStringLiteral("FileDialog/shortcuts"));

    TOpenDialog dialog;
    dialog.Filter = "ｾｰﾌﾞﾃﾞｰﾀ（*.ZTV）|*.ztv";
    dialog.InitialDir = game + "\\SAVE";
    QList<QUrl> offered;
    InNextDialog(offered, twinUrl, QStringLiteral("DATA3.ztv"));
    EXPECT_FALSE(dialog.Execute(nullptr)); // the dialog was met, and cancelled
    EXPECT_FALSE(offered.contains(twinUrl)) << "offered a twin the store does not have";

    ASSERT_TRUE(std::filesystem::create_directories(twin));
    WriteBytes(twin + "\\DATA3.ztv", Pattern(8));
    InNextDialog(offered, twinUrl, QStringLiteral("DATA3.ztv"));
    EXPECT_TRUE(dialog.Execute(nullptr));
    EXPECT_TRUE(offered.contains(twinUrl));
    EXPECT_EQ(dialog.FileName, twin + "\\DATA3.ztv");
    qts.sync();
    EXPECT_FALSE(qts.value(QStringLiteral("FileDialog/shortcuts")).toStringList().contains(twinUrl.toString()))
        << "the twin stays in every Qt program's side bar";

    VirtualStoreRoot = system;
    std::error_code ignored;
    std::filesystem::remove_all(game, ignored);
}

} // namespace
