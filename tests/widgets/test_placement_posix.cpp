// The main window's placement in the store. Every test has a store of its
// own (widget_main.cpp); the offscreen platform gives windows a frame of 2
// pixels on each side, so outer and client geometry differ as they do under a
// window manager.

#include <QScreen>
#include <QWindow>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <qpa/qplatformwindow.h>

#include "fixtures.h"
#include "forms/Unit1.h"
#include "platform/core/store/registry.h"
#include "placement_store.h"
#include "recorder.h"

namespace {

const char kKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\UNIT1";

std::string StoreText()
{
    const TBytes bytes = ReadBytes(StorePath());
    return std::string(bytes.begin(), bytes.end());
}

// Stores the main window's key with these value lines.
void StoreKey(const std::string &values)
{
    ::mkdir((std::string(std::getenv("XDG_CONFIG_HOME")) + "/pelnax").c_str(), 0700);
    const std::string text = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\" + std::string(kKey) + "]\n" + values;
    WriteBytes(StorePath(), TBytes(text.begin(), text.end()));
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

// A way to close the window, as a person closes it.
struct TClosing {
    const char *Label;
    void (*Close)(TForm1 &form);
    bool Asks; // the exit question comes first, answered 「はい」
};

void PrintTo(const TClosing &row, std::ostream *out)
{
    *out << row.Label;
}

class MainWindowClosed : public testing::TestWithParam<TClosing> {};

TEST_P(MainWindowClosed, FirstRunIsCentredAtTheDesignedSizeAndClosingStoresTheOuterGeometry)
{
    TMessageRecorder messages;
    messages.Answers = {TModalResult::Yes};
    TForm1 form;
    ShowFramed(form);
    EXPECT_EQ(form.Position, TPosition::ScreenCenter);
    EXPECT_EQ(form.size(), QSize(203, 319));
    EXPECT_EQ(OuterGeometry(form), form.frameGeometry());
    EXPECT_EQ(form.Width(), 203 + 4);
    EXPECT_TRUE(IsCentred(form)) << OuterGeometry(form).x() << "," << OuterGeometry(form).y();
    const QRect outer = OuterGeometry(form);
    GetParam().Close(form);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(StoredPlacement(kKey), outer);
    char values[200];
    std::snprintf(values, sizeof values,
                  "\"Top\"=dword:%08x\n\"Left\"=dword:%08x\n\"Width\"=dword:%08x\n\"Height\"=dword:%08x\n", outer.y(),
                  outer.x(), outer.width(), outer.height());
    EXPECT_NE(StoreText().find(values), std::string::npos) << StoreText();
}

// The store cannot be replaced: the error shows once on each close, and the
// window closes all the same, for good.
TEST_P(MainWindowClosed, AStoreThatRefusesWritesShowsTheErrorOnceAndTheWindowClosesAllTheSame)
{
    StoreKey("");
    TMessageRecorder messages;
    messages.Answers = {TModalResult::Yes};
    TForm1 form;
    ShowFramed(form);
    {
        const TWriteProtect protect(StorePath());
        GetParam().Close(form);
    }
    EXPECT_FALSE(form.isVisible());
    const std::vector<TShownMessage> expected = {
        {"'Top' の設定に失敗しました", TApplication::Title(), TMsgIcon::Error, TMsgButtons::Ok}};
    EXPECT_EQ(std::vector<TShownMessage>(messages.Shown.end() - 1, messages.Shown.end()), expected);
    EXPECT_EQ(messages.Shown.size(), GetParam().Asks ? 2u : 1u);
    EXPECT_THROW(StoredPlacement(kKey), ERegistryException);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MainWindowClosed,
    testing::Values(TClosing{"ByCloseBox", [](TForm1 &form) { EXPECT_TRUE(form.close()); }, false},
                    TClosing{"ByExitCommand", [](TForm1 &form) { form.Button3->click(); }, true}),
    [](const auto &info) { return std::string(info.param.Label); });

TEST(Placement, TheWindowReopensExactlyWhereAndAsLargeAsItClosed)
{
    StoreKey(
        "\"Top\"=dword:00000078\n\"Left\"=dword:00000154\n\"Width\"=dword:000000fa\n\"Height\"=dword:00000190\n");
    const QRect stored(340, 120, 250, 400);
    for (int run = 0; run < 3; ++run) {
        TMessageRecorder messages;
        TForm1 form;
        EXPECT_EQ(form.Position, TPosition::Designed);
        EXPECT_EQ(OuterGeometry(form), stored) << "applied before the window is shown";
        ShowFramed(form);
        EXPECT_EQ(form.frameGeometry(), stored) << run;
        EXPECT_EQ(form.size(), QSize(246, 396)) << run;
        EXPECT_TRUE(form.close());
        EXPECT_EQ(StoredPlacement(kKey), stored) << run;
    }
}

struct TIncompleteKey {
    const char *Label;
    const char *Values;
    QRect BeforeShow; // the window's outer geometry right after its creation
    QSize Client;     // and its client size once shown
};

void PrintTo(const TIncompleteKey &row, std::ostream *out)
{
    *out << row.Label;
}

class PlacementOfAnIncompleteKey : public testing::TestWithParam<TIncompleteKey> {};

TEST_P(PlacementOfAnIncompleteKey, AppliesWhatItHasAndLeavesTheWindowCentred)
{
    const auto &[label, values, beforeShow, client] = GetParam();
    StoreKey(values);
    TForm1 form;
    EXPECT_EQ(form.Position, TPosition::ScreenCenter);
    EXPECT_EQ(OuterGeometry(form), beforeShow);
    ShowFramed(form);
    EXPECT_EQ(form.size(), client);
    EXPECT_TRUE(IsCentred(form));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PlacementOfAnIncompleteKey,
    testing::Values(
        TIncompleteKey{"TopAndLeft",
                       "\"Top\"=dword:00000064\n\"Left\"=dword:000000c8\n",
                       {200, 100, 203, 319},
                       {203, 319}},
        TIncompleteKey{"TopLeftAndWidth",
                       "\"Top\"=dword:00000064\n\"Left\"=dword:000000c8\n\"Width\"=dword:0000012c\n",
                       {200, 100, 300, 319},
                       {296, 319}},
        TIncompleteKey{"LeftAString",
                       "\"Top\"=dword:00000064\n\"Left\"=\"200\"\n\"Width\"=dword:0000012c\n",
                       {0, 100, 203, 319},
                       {203, 319}},
        TIncompleteKey{"TopAString", "\"Top\"=\"100\"\n\"Left\"=dword:000000c8\n", {0, 0, 203, 319}, {203, 319}}),
    [](const auto &info) { return std::string(info.param.Label); });

// Values as stored, and the outer geometry the window takes from them before
// it is shown. The test's desktop (widget_main.cpp) has the primary screen at
// 0,0 800 x 600 and another at -1024,-200 1024 x 768: together 1824 x 800.
struct TStoredValues {
    const char *Label;
    std::uint32_t Top, Left, Width, Height;
    QRect Applied;
};

void PrintTo(const TStoredValues &row, std::ostream *out)
{
    *out << row.Label;
}

class PlacementOfStoredValues : public testing::TestWithParam<TStoredValues> {};

TEST_P(PlacementOfStoredValues, KeepsTheWindowReachable)
{
    const auto &[label, top, left, width, height, applied] = GetParam();
    char values[200];
    std::snprintf(values, sizeof values,
                  "\"Top\"=dword:%08x\n\"Left\"=dword:%08x\n\"Width\"=dword:%08x\n\"Height\"=dword:%08x\n", top, left,
                  width, height);
    StoreKey(values);
    TMessageRecorder messages;
    TForm1 form;
    EXPECT_EQ(form.Position, TPosition::Designed);
    EXPECT_EQ(OuterGeometry(form), applied);
    ShowFramed(form);
    bool onAScreen = false;
    for (const QScreen *screen : QGuiApplication::screens())
        onAScreen = onAScreen || screen->availableGeometry().intersects(form.frameGeometry());
    EXPECT_TRUE(onAScreen) << testing::PrintToString(form.frameGeometry());
    EXPECT_TRUE(form.close());
}

INSTANTIATE_TEST_SUITE_P(
    Values, PlacementOfStoredValues,
    testing::Values(
        TStoredValues{"AsStoredOnThePrimaryScreen", 120, 340, 250, 400, {340, 120, 250, 400}},
        TStoredValues{"AsStoredOnTheOtherScreen", 0xffffff6a, 0xfffffc7c, 300, 400, {-900, -150, 300, 400}},
        TStoredValues{"TitleBarOnAScreenTheRestBeyond", 500, 700, 300, 400, {700, 500, 300, 400}},
        TStoredValues{"Overflowing", 0, 0x7ffffff0, 0x7fffffff, 100, {0, 0, 800, 100}},
        TStoredValues{"FarLeft", 100, 0xffff0000, 250, 300, {-1024, 100, 250, 300}},
        TStoredValues{"BelowEveryScreen", 8192, 100, 250, 400, {100, 200, 250, 400}},
        TStoredValues{"TallerThanTheDesktop", 10, 10, 300, 0x7fffffff, {10, 10, 300, 800}},
        TStoredValues{"SizesBelowAPixel", 50, 60, 0, 0xffffffff, {60, 50, 203, 319}},
        TStoredValues{"TheSmallestValues", 0x80000000, 0x80000000, 0x80000000, 0x80000000, {-1024, -200, 203, 319}}),
    [](const auto &info) { return std::string(info.param.Label); });

// The window manager maximises or restores the window, as its title bar's
// button does: the window learns it from the window system.
void SetStateAsTheWindowManagerDoes(TForm &form, Qt::WindowStates state)
{
    form.windowHandle()->handle()->setWindowState(state);
    ASSERT_TRUE(WaitFor([&] { return form.windowState() == state; }));
}

std::int32_t StoredValue(const char *name)
{
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey(kKey, false);
    return reg.ReadInteger(name);
}

// A maximised window stores where it goes back to when restored, with a value
// of our own that says it was maximised, and reopens maximised over that.
TEST(Placement, AMaximisedWindowStoresItsNormalPlacementAndReopensMaximisedOverIt)
{
    StoreKey(
        "\"Top\"=dword:00000078\n\"Left\"=dword:00000154\n\"Width\"=dword:000000fa\n\"Height\"=dword:00000190\n");
    const QRect normal(340, 120, 250, 400);
    TMessageRecorder messages;
    {
        TForm1 form;
        ShowFramed(form);
        SetStateAsTheWindowManagerDoes(form, Qt::WindowMaximized);
        ASSERT_GT(form.width(), 700) << "not maximised";
        EXPECT_EQ(form.NormalBounds(), normal);
        EXPECT_TRUE(form.close());
    }
    EXPECT_EQ(StoredPlacement(kKey), normal);
    EXPECT_EQ(StoredValue("Maximized"), 1);
    {
        TForm1 form;
        EXPECT_TRUE(form.Maximized());
        ShowFramed(form);
        EXPECT_TRUE(form.isMaximized());
        EXPECT_GT(form.width(), 700);
        SetStateAsTheWindowManagerDoes(form, Qt::WindowNoState);
        EXPECT_TRUE(WaitFor([&] { return form.frameGeometry() == normal; }))
            << testing::PrintToString(form.frameGeometry());
        EXPECT_TRUE(form.close());
    }
    EXPECT_EQ(StoredPlacement(kKey), normal);
    EXPECT_EQ(StoredValue("Maximized"), 0);
    TForm1 form;
    EXPECT_FALSE(form.Maximized());
    EXPECT_TRUE(messages.Shown.empty());
}

// A window minimised when it is closed (from the taskbar) reopens in its
// normal state where it was before.
TEST(Placement, AMinimisedWindowStoresItsNormalPlacement)
{
    TMessageRecorder messages;
    TForm1 form;
    ShowFramed(form);
    const QRect normal = OuterGeometry(form);
    SetStateAsTheWindowManagerDoes(form, Qt::WindowMinimized);
    EXPECT_TRUE(form.close());
    EXPECT_EQ(StoredPlacement(kKey), normal);
    EXPECT_EQ(StoredValue("Maximized"), 0);
}

// Whichever window is the main one now, each stores the placement of its own.
TEST(Placement, EachWindowStoresItsOwnPlacement)
{
    TMessageRecorder messages;
    TForm1 first;
    ShowFramed(first);
    first.SetLeft(first.Left() + 17);
    TForm1 second; // the main window now
    ASSERT_EQ(Form1, &second);
    ShowFramed(second);
    const QRect firstAt = OuterGeometry(first);
    EXPECT_TRUE(first.close());
    EXPECT_EQ(StoredPlacement(kKey), firstAt);
    EXPECT_TRUE(messages.Shown.empty());
}

} // namespace
