// The main window's placement in the store. Every test has a store of its
// own (widget_main.cpp); the offscreen platform gives windows a frame of 2
// pixels on each side, so outer and client geometry differ as they do under a
// window manager.

#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "forms/Unit1.h"
#include "platform/core/registry.h"
#include "placement_store.h"
#include "recorder.h"

namespace {

const char kKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1";

std::string StoreText()
{
    const Bytes bytes = ReadBytes(StorePath());
    return std::string(bytes.begin(), bytes.end());
}

// Stores the main window's key with these value lines.
void StoreKey(const std::string &values)
{
    ::mkdir((std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelnax").c_str(), 0700);
    const std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]\n" + values;
    WriteBytes(StorePath(), Bytes(text.begin(), text.end()));
}

// Shows the form and lets it settle on its frame.
void ShowFramed(TForm &form)
{
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.windowHandle()->isExposed(); }));
    QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
}

bool IsCentred(const TForm &form)
{
    const QRect screen = form.screen()->availableGeometry();
    return form.Left() == screen.x() + (screen.width() - form.Width()) / 2
        && form.Top() == screen.y() + (screen.height() - form.Height()) / 2;
}

TEST(Placement, FirstRunIsCentredAtTheDesignedSizeAndClosingStoresTheOuterGeometry)
{
    for (const bool byExitCommand : {false, true}) {
        std::remove(StorePath().c_str());
        TMessageRecorder messages;
        messages.Answers = {TModalResult::Yes};
        TForm1 form;
        ShowFramed(form);
        EXPECT_EQ(form.Position, TPosition::poScreenCenter);
        EXPECT_EQ(form.size(), QSize(203, 319));
        EXPECT_EQ(OuterGeometry(form), form.frameGeometry());
        EXPECT_EQ(form.Width(), 203 + 4);
        EXPECT_TRUE(IsCentred(form)) << OuterGeometry(form).x() << "," << OuterGeometry(form).y();
        const QRect outer = OuterGeometry(form);
        if (byExitCommand)
            form.Button3->click();
        else
            EXPECT_TRUE(form.close());
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(StoredPlacement(kKey), outer);
        char values[200];
        std::snprintf(values, sizeof values, "\"Top\"=dword:%08x\n\"Left\"=dword:%08x\n\"Width\"=dword:%08x\n\"Height\"=dword:%08x\n",
                      outer.y(), outer.x(), outer.width(), outer.height());
        EXPECT_NE(StoreText().find(values), std::string::npos) << StoreText();
    }
}

TEST(Placement, TheWindowReopensExactlyWhereAndAsLargeAsItClosed)
{
    StoreKey("\"Top\"=dword:00000078\n\"Left\"=dword:00000154\n\"Width\"=dword:000000fa\n\"Height\"=dword:00000190\n");
    const QRect stored(340, 120, 250, 400);
    for (int run = 0; run < 3; ++run) {
        TMessageRecorder messages;
        TForm1 form;
        EXPECT_EQ(form.Position, TPosition::poDesigned);
        EXPECT_EQ(OuterGeometry(form), stored) << "applied before the window is shown";
        ShowFramed(form);
        EXPECT_EQ(form.frameGeometry(), stored) << run;
        EXPECT_EQ(form.size(), QSize(246, 396)) << run;
        EXPECT_TRUE(form.close());
        EXPECT_EQ(StoredPlacement(kKey), stored) << run;
    }
}

TEST(Placement, AnIncompleteKeyAppliesWhatItHasAndLeavesTheWindowCentred)
{
    const struct {
        const char *values;
        QRect beforeShow; // the window's outer geometry right after its creation
        QSize client;     // and its client size once shown
    } table[] = {
        {"\"Top\"=dword:00000064\n\"Left\"=dword:000000c8\n", {200, 100, 203, 319}, {203, 319}},
        {"\"Top\"=dword:00000064\n\"Left\"=dword:000000c8\n\"Width\"=dword:0000012c\n", {200, 100, 300, 319}, {296, 319}},
        {"\"Top\"=dword:00000064\n\"Left\"=\"200\"\n\"Width\"=dword:0000012c\n", {0, 100, 203, 319}, {203, 319}},
        {"\"Top\"=\"100\"\n\"Left\"=dword:000000c8\n", {0, 0, 203, 319}, {203, 319}},
    };
    for (const auto &[values, beforeShow, client] : table) {
        StoreKey(values);
        TForm1 form;
        EXPECT_EQ(form.Position, TPosition::poScreenCenter) << values;
        EXPECT_EQ(OuterGeometry(form), beforeShow) << values;
        ShowFramed(form);
        EXPECT_EQ(form.size(), client) << values;
        EXPECT_TRUE(IsCentred(form)) << values;
    }
}

TEST(Placement, StoredValuesAreAppliedWithoutClamping)
{
    // A window closed on a screen that is gone now reopens where that screen
    // was. (The offscreen platform itself nudges a window left of or above the
    // screen's origin; negative positions are covered end to end.)
    StoreKey("\"Top\"=dword:00000bb8\n\"Left\"=dword:00001388\n\"Width\"=dword:00000fa0\n\"Height\"=dword:00000014\n");
    TForm1 form;
    ShowFramed(form);
    ASSERT_FALSE(form.screen()->availableGeometry().intersects(form.frameGeometry()));
    EXPECT_EQ(form.frameGeometry(), QRect(5000, 3000, 4000, 20));
}

TEST(Placement, AStoreThatRefusesWritesKeepsTheWindowOpenAndShowsTheError)
{
    StoreKey("");
    TMessageRecorder messages;
    TForm1 form;
    ShowFramed(form);
    {
        const WriteProtect protect(StorePath());
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(form.close());
            EXPECT_TRUE(form.isVisible());
            ASSERT_EQ(messages.Shown.size(), attempt + 1u);
            EXPECT_EQ(messages.Shown.back().Text, "'Top' の設定に失敗しました");
            EXPECT_EQ(messages.Shown.back().Caption, TApplication::Title());
            EXPECT_EQ(messages.Shown.back().Icon, TMsgIcon::Error);
        }
    }
    EXPECT_TRUE(form.close()) << "closes once the store takes writes again";
    EXPECT_EQ(StoredPlacement(kKey), OuterGeometry(form));
}

} // namespace
