// The keyboard does what it does on Windows, on every desktop: the exit
// question's default is 「はい」, Enter presses the focused button, Enter and
// Escape close the about box, Escape the help viewer. Keys go in as the window
// system delivers them, shortcuts included.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformdialoghelper.h>
#include <qpa/qplatformtheme.h>
#include <qpa/qwindowsysteminterface.h>
#ifndef _WIN32
#include <private/qgenericunixthemes_p.h>
#endif

#include "forms/Aboutman.h"
#include "forms/Unit1.h"
#include "placement_store.h"
#include "recorder.h"

namespace {

struct TKey {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char *label;
};
const TKey kEnterKeys[] = {{Qt::Key_Return, Qt::NoModifier, "Return"}, {Qt::Key_Enter, Qt::KeypadModifier, "keypad Enter"}};

// Presses a key in `window`, to whatever has the focus there, holds it down
// for `repeats` auto-repeats and releases it.
void Press(QWidget *window, const TKey &key, int repeats = 0)
{
    QWindow *handle = window->window()->windowHandle();
    const auto send = [&](QEvent::Type type, bool autoRepeat) {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            handle, type, key.key, key.modifiers, QString(), autoRepeat);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < repeats; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
}

void ShowActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return window.windowHandle()->isExposed() && window.isActiveWindow(); }));
}

// The exit question as the real message service shows it, under the platform
// theme that is current; `key` answers it.
struct TAnswered {
    std::optional<TModalResult> answer;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton, focused = QMessageBox::NoButton;
    std::vector<QMessageBox::StandardButton> order; // from left to right
};

TAnswered AskToExit(const TKey &key)
{
    TAnswered seen;
    QTimer::singleShot(0, qApp, [&] {
        QMessageBox *box = nullptr;
        WaitFor([&] {
            box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return box && box->isVisible() && box->isActiveWindow();
        });
        if (!box)
            return;
        seen.defaultButton = box->standardButton(box->defaultButton());
        seen.focused = box->standardButton(qobject_cast<QAbstractButton *>(box->focusWidget()));
        QList<QAbstractButton *> buttons = box->buttons();
        std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
        for (QAbstractButton *button : buttons)
            seen.order.push_back(box->standardButton(button));
        Press(box, key);
        if (box->isVisible()) // the key did nothing: free the test
            box->reject();
    });
    seen.answer = MessageBox("作業を終了しますか？", "終了", TMsgIcon::Question, TMsgButtons::YesNo);
    return seen;
}

// Puts a platform theme in Qt's place for a while, as Qt picks one for a desktop.
class TThemeForDesktop {
public:
    explicit TThemeForDesktop(QPlatformTheme *theme) : FTheme(theme)
    {
        std::swap(QGuiApplicationPrivate::platform_theme, FTheme);
    }
    ~TThemeForDesktop()
    {
        std::swap(QGuiApplicationPrivate::platform_theme, FTheme);
        delete FTheme;
    }

private:
    QPlatformTheme *FTheme;
};

void ExpectYesIsTheDefaultInTheThemesOrder(const char *desktop)
{
    const auto layout = QGuiApplicationPrivate::platformTheme()->themeHint(QPlatformTheme::DialogButtonBoxLayout).toInt();
    using TOrder = std::vector<QMessageBox::StandardButton>;
    const TOrder order = layout == QPlatformDialogHelper::GnomeLayout || layout == QPlatformDialogHelper::MacLayout
                            ? TOrder{QMessageBox::No, QMessageBox::Yes}
                            : TOrder{QMessageBox::Yes, QMessageBox::No};
    for (const TKey &key : kEnterKeys) {
        const TAnswered seen = AskToExit(key);
        EXPECT_EQ(seen.defaultButton, QMessageBox::Yes) << desktop;
        EXPECT_EQ(seen.focused, QMessageBox::Yes) << desktop;
        EXPECT_EQ(seen.order, order) << desktop << " " << layout;
        EXPECT_EQ(seen.answer, TModalResult::Yes) << desktop << " " << key.label;
    }
}

TEST(ExitQuestion, YesIsTheDefaultAndFocusedButtonOnEveryDesktop)
{
#ifdef _WIN32
    ExpectYesIsTheDefaultInTheThemesOrder("Windows");
#else
    // XFCE gets Qt's GNOME theme, KDE its own; X-Generic stands for any other.
    for (const char *desktop : {"GNOME", "XFCE", "KDE", "X-Generic"}) {
        const QByteArray before = qgetenv("XDG_CURRENT_DESKTOP");
        qputenv("XDG_CURRENT_DESKTOP", desktop);
        const QStringList names = QGenericUnixTheme::themeNames();
        qputenv("XDG_CURRENT_DESKTOP", before);
        // The first of the desktop's themes that Qt has built in, as Qt takes it
        // where no theme plugin is installed.
        QPlatformTheme *builtIn = nullptr;
        for (const QString &name : names)
            if (!builtIn)
                builtIn = QGenericUnixTheme::createUnixTheme(name);
        ASSERT_TRUE(builtIn) << desktop;
        const TThemeForDesktop theme(builtIn);
        ExpectYesIsTheDefaultInTheThemesOrder(desktop);
    }
#endif
}

TEST(MainWindowKeys, EnterPressesTheFocusedButton)
{
    for (const TKey &key : kEnterKeys) {
        TMessageRecorder messages;
        TForm1 form;
        ShowActive(form);
        form.Button3->setFocus();
        Press(&form, key, 2); // held down: one press all the same
        EXPECT_EQ(messages.Shown, (std::vector<TShownMessage>{{"作業を終了しますか？", "終了", TMsgIcon::Question,
                                                                TMsgButtons::YesNo}}))
            << key.label;
        // No button is made a default one by it.
        EXPECT_FALSE(form.Button3->isDefault() || form.Button3->autoDefault());
    }
}

TEST(MainWindowKeys, EscapeClosesTheHelpViewer)
{
    TMessageRecorder messages;
    TForm1 form;
    ShowActive(form);
    form.Button4->click();
    QPointer<QWidget> viewer = form.findChild<QWidget *>(QStringLiteral("HelpViewer"));
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(WaitFor([&] { return viewer->isActiveWindow(); }));
    Press(viewer, {Qt::Key_Escape, Qt::NoModifier, "Escape"});
    EXPECT_TRUE(WaitFor([&] { return viewer.isNull(); }));
    EXPECT_TRUE(form.isVisible());
}

TEST(AboutBoxKeys, EnterAndEscapeCloseTheBoxAsItsOkButtonDoes)
{
    const TKey keys[] = {kEnterKeys[0], kEnterKeys[1], {Qt::Key_Escape, Qt::NoModifier, "Escape"}};
    for (const TKey &key : keys) {
#ifndef _WIN32
        std::remove(StorePath().c_str());
#endif
        TfrmAboutMan box;
        ShowActive(box);
        [[maybe_unused]] const QRect at = OuterGeometry(box); // stored only where the store is a file
        Press(&box, key);
        EXPECT_FALSE(box.isVisible()) << key.label;
#ifndef _WIN32
        EXPECT_EQ(StoredPlacement("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman"), at) << key.label;
#endif
    }
}

} // namespace
