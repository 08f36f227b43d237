// The undo of ＣＧモード from the main window's context menu, and what the
// status panel says of the loaded save: its path, then whether it is patched.

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "fixtures.h"
#include "forms/Unit1.h"
#include "platform/qt/application.h"
#include "recorder.h"

namespace {

// Sixty-four bytes put byte 40, which a later test changes, well past the four that the patch
// sets.
const TBytes kOriginal = Pattern(64);
const std::string kPatchedHint = "ＣＧモードになっています。", kUnpatchedHint = "ＣＧモードになっていません。";

// Opens the window's context menu as the Menu key does and hands its undo to
// `use`, then closes the menu.
void WithUndoItem(TForm1 &form, const std::function<void(QAction &)> &use)
{
    // The callback holds this variable and `use` by reference, so it has to run before the
    // function returns. It is queued before the event is sent: the open menu runs an event loop of
    // its own inside sendEvent, and the timer fires there.
    bool shown = false;
    QTimer::singleShot(0, &form, [&] {
        // With no popup open, activePopupWidget gives null, the cast passes it on, and `shown`
        // stays false.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        shown = menu && !menu->actions().isEmpty();
        if (shown)
            use(*menu->actions().front());
        // Closed even when it has no entries, since an open menu would hold sendEvent back and
        // hang the test.
        if (menu)
            menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, 10), form.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&form, &event);
    // Without this check a menu that never opened would pass, because the expectations inside
    // `use` would simply not run.
    EXPECT_TRUE(shown) << "no context menu";
}

struct TUndoOffer {
    const char *Label;
    std::optional<TBytes> Save; // none: nothing loaded
    std::optional<TBytes> BackUp;
    bool Offered;
    const char *Tip; // why not, when not
};

void PrintTo(const TUndoOffer &c, std::ostream *out)
{
    *out << c.Label;
}

// Members are built top down and destroyed bottom up: `save` needs `dir`, and the form goes first,
// while the recorder and the directory still exist.
class UndoFromTheMenu : public testing::TestWithParam<TUndoOffer> {
protected:
    void Load(const std::string &path)
    {
        form.OpenSaveFile(path);
        // A failed ASSERT leaves just this helper; the calling test runs on.
        ASSERT_TRUE(form.Button2->isEnabled()) << "loading " << path;
    }
    TTempDir dir;
    const std::string save = dir.Path("DATA1.ztv");
    TMessageRecorder messages;
    TForm1 form;
};

TEST_P(UndoFromTheMenu, IsOfferedExactlyWhenItAppliesAndSaysWhyNot)
{
    const TUndoOffer &c = GetParam();
    if (c.Save) {
        WriteBytes(save, *c.Save);
        Load(save);
    }
    // The backup is written after the load, so an offer settled at load time would miss it. The
    // state has to be looked up when the menu opens.
    if (c.BackUp)
        WriteBytes(dir.Path("DATA1.BAK"), *c.BackUp);
    WithUndoItem(form, [&](QAction &undo) {
        EXPECT_EQ(undo.text().toStdString(), "ＣＧモードを元に戻す(&U)");
        EXPECT_EQ(undo.isEnabled(), c.Offered);
        // QAction's default tooltip is its text without the mnemonic's "&", so "(&U)" becomes
        // "(U)". A refused undo carries the reason instead.
        EXPECT_EQ(undo.toolTip().toStdString(),
                  c.Offered ? std::string("ＣＧモードを元に戻す(U)") : std::string(c.Tip));
    });
    // The reason is told by the tooltip alone; opening the menu may not raise a message box.
    EXPECT_TRUE(messages.Shown.empty());
}

INSTANTIATE_TEST_SUITE_P(States, UndoFromTheMenu,
                         testing::Values(TUndoOffer{"PatchedWithItsBackUp", Patched(kOriginal), kOriginal, true, ""},
                                         TUndoOffer{"NotPatched", kOriginal, kOriginal, false,
                                                    "ＣＧモードになっていません。"},
                                         TUndoOffer{"WithoutABackUp", Patched(kOriginal), std::nullopt, false,
                                                    "バックアップファイルがありません。"},
                                         TUndoOffer{"WithAPatchedBackUp", Patched(kOriginal), Patched(kOriginal),
                                                    false, "バックアップファイルもＣＧモードになっています。"},
                                         TUndoOffer{"NothingLoaded", std::nullopt, std::nullopt, false,
                                                    "セーブデータを読み込んでいません。"}),
                         [](const auto &info) { return std::string(info.param.Label); });

std::string PanelTip(TForm1 &form)
{
    return form.StatusBar1->Panel(0)->toolTip().toStdString();
}

// Write, undo, write again: the panel follows, and what the game saved since
// the patch (byte 40 here) is kept by the undo.
TEST_F(UndoFromTheMenu, PutsBackTheFourBytesKeepingTheProgressAndThePanelSaysSo)
{
    WriteBytes(save, kOriginal);
    Load(save);
    EXPECT_EQ(PanelTip(form), save + "\n" + kUnpatchedHint);
    EXPECT_EQ(form.StatusBar1->Panel(0)->accessibleDescription().toStdString(), kUnpatchedHint);
    // The write goes through the form so that it makes the backup the undo needs: DATA1.BAK then
    // holds kOriginal.
    form.CheckBox1->setChecked(true);
    form.Button2->click();
    EXPECT_EQ(PanelTip(form), save + "\n" + kPatchedHint);

    TBytes progressed = Patched(kOriginal);
    // XOR with a nonzero value changes the byte whatever Pattern put there, so the progress
    // differs from the backup for certain.
    progressed[40] ^= 0x5A;
    WriteBytes(save, progressed);
    // The write left its own message; once that is dropped, the count of one below belongs to the
    // undo.
    messages.Shown.clear();
    WithUndoItem(form, [](QAction &undo) { undo.trigger(); });
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "元に戻しました。");
    // The expected file mixes both sources: the patched bytes come back from the backup, byte 40
    // stays as the game saved it. Copying the whole backup over the save would lose the change and
    // fail here.
    TBytes undone = kOriginal;
    undone[40] ^= 0x5A;
    EXPECT_EQ(ReadBytes(save), undone);
    EXPECT_EQ(ReadBytes(dir.Path("DATA1.BAK")), kOriginal);
    EXPECT_EQ(PanelTip(form), save + "\n" + kUnpatchedHint);
}

// Opened with several saves, the window loads the first and says so once.
TEST_F(UndoFromTheMenu, OpenedWithSeveralSavesTheWindowLoadsTheFirstAndSaysSo)
{
    WriteBytes(save, kOriginal);
    // The load is still to come when this call returns, so the test waits until Button2 is enabled
    // before it looks at messages and panel.
    form.OpenSaveFileLater(save, true);
    ASSERT_TRUE(WaitFor([&] { return form.Button2->isEnabled(); }));
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "セーブデータが複数指定されたため、最初の " + save + " だけを読み込みます。");
    EXPECT_EQ(form.StatusBar1->PanelText(0), save);
}

} // namespace
