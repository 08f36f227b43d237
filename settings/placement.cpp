#include "settings/placement.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/core/store/registry.h"
#include "platform/qt/forms.h"
#include "platform/qt/x11frame.h"

namespace {

// Far beyond any desktop, yet far from overflowing when added to another.
constexpr std::int32_t kFar = 1 << 24;
// How much of a window's top must lie on a screen for it to be grabbed there.
constexpr int kTitleBarHeight = 20;
// A value of our own beside the four: 1 when the window was closed maximised.
// The original reads the four alone, and the store keeps it for them.
const char kMaximized[] = "Maximized";

// A dialog frame without a maximise box (the about box's) stores the four
// values alone.
bool CanBeMaximized(const TForm *window)
{
    const Qt::WindowFlags flags = window->windowFlags();
    return !flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(Qt::WindowMaximizeButtonHint);
}

int StoredPosition(std::int32_t stored)
{
    return std::clamp(stored, -kFar, kFar);
}

// A stored size as applied: cut to the desktop; below one pixel it is not
// applied at all, and the designed size stays.
void ApplySize(std::int32_t stored, int desktop, TForm *window, void (TForm::*set)(int))
{
    if (stored >= 1)
        (window->*set)(std::min(stored, desktop));
}

std::int64_t DistanceSquared(const QRect &a, const QRect &b)
{
    const auto gap = [](std::int64_t lowA, std::int64_t highA, std::int64_t lowB, std::int64_t highB) {
        return std::max<std::int64_t>({0, lowB - highA, lowA - highB});
    };
    const std::int64_t dx = gap(a.left(), a.right(), b.left(), b.right());
    const std::int64_t dy = gap(a.top(), a.bottom(), b.top(), b.bottom());
    return dx * dx + dy * dy;
}

// A window whose title bar would be on no screen (one unplugged since, a value
// edited by hand) goes onto the nearest screen, wholly visible.
void KeepReachable(TForm *window)
{
    const QRect outer(window->Left(), window->Top(), window->Width(), window->Height());
    const QRect titleBar(outer.left(), outer.top(), outer.width(), std::min(outer.height(), kTitleBarHeight));
    QRect nearest;
    std::int64_t nearestDistance = std::numeric_limits<std::int64_t>::max();
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (area.intersects(titleBar))
            return;
        if (const std::int64_t distance = DistanceSquared(titleBar, area); distance < nearestDistance) {
            nearest = area;
            nearestDistance = distance;
        }
    }
    if (nearest.isEmpty())
        return;
    const int width = std::min(outer.width(), nearest.width()), height = std::min(outer.height(), nearest.height());
    window->SetLeft(std::clamp(outer.left(), nearest.left(), nearest.left() + nearest.width() - width));
    window->SetTop(std::clamp(outer.top(), nearest.top(), nearest.top() + nearest.height() - height));
    if (width != outer.width())
        window->SetWidth(width);
    if (height != outer.height())
        window->SetHeight(height);
}

} // namespace

void LoadPlacement(TForm *window, const AnsiString &key)
{
    const QSize desktop = QGuiApplication::primaryScreen()->availableVirtualSize();
    TRegistry reg;
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKey(key, false); // a key that did not open fails the first read
    // Where windows cannot be placed, only the size is read and applied.
    const bool positioned = WindowPositionsAreKnown();
    try {
        if (positioned) {
            window->SetTop(StoredPosition(reg.ReadInteger("Top")));
            window->SetLeft(StoredPosition(reg.ReadInteger("Left")));
        }
        ApplySize(reg.ReadInteger("Width"), desktop.width(), window, &TForm::SetWidth);
        ApplySize(reg.ReadInteger("Height"), desktop.height(), window, &TForm::SetHeight);
        if (positioned) {
            window->Position = TPosition::Designed;
            KeepReachable(window);
        }
    } catch (...) {
        // Whatever was applied before the failure stays, and the window stays
        // centred. Setting the current values again would be no help here:
        // before the frame is known, a width set is an outer width wanted.
        reg.CloseKey();
        return;
    }
    // Only a window whose placement was read is maximised: it has somewhere
    // to go back to.
    try {
        if (reg.ReadInteger(kMaximized) == 1)
            window->Maximize();
    } catch (...) {
        // Stored before this value was: the window opens in its normal state.
    }
    reg.CloseKey();
}

void SavePlacement(TForm *window, const AnsiString &key)
{
    try {
        TRegistry reg;
        reg.RootKey = HKEY_LOCAL_MACHINE;
        reg.OpenKey(key, true); // a key that could not be made fails the first write
        // A maximised window keeps the placement it is restored to, and says
        // beside it that it was maximised.
        const QRect normal = window->NormalBounds();
        // Where the position is not known, the one stored before stays.
        if (WindowPositionsAreKnown()) {
            reg.WriteInteger("Top", normal.y());
            reg.WriteInteger("Left", normal.x());
        }
        reg.WriteInteger("Width", normal.width());
        reg.WriteInteger("Height", normal.height());
        if (CanBeMaximized(window))
            reg.WriteInteger(kMaximized, window->Maximized() ? 1 : 0);
        reg.CloseKey();
    } catch (const Exception &e) {
        ShowException(e);
    }
}
