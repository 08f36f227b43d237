// The keyboard does what it does on Windows, on every desktop: the exit
// question's default is 「はい」, Enter presses the focused button, Enter and
// Escape close the about box, Escape the help viewer; the desktop's standard
// keys press the buttons for opening, saving, help and quitting. Keys go in as
// the window system delivers them, shortcuts included.

#include <QAbstractButton>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QKeySequence>
#include <algorithm>
#include <map>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformdialoghelper.h>
#include <qpa/qplatformtheme.h>
#include <qpa/qwindowsysteminterface.h>
#ifndef _WIN32
#include <private/qgenericunixthemes_p.h>
#endif

#include "fixtures.h"
#include "forms/Aboutman.h"
#include "forms/Unit1.h"
#include "placement_store.h"
#include "recorder.h"

namespace {

struct TKey {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char *Label;
};

void PrintTo(const TKey &key, std::ostream *out)
{
    *out << key.Label;
}

const TKey kReturn{Qt::Key_Return, Qt::NoModifier, "Return"};
const TKey kKeypadEnter{Qt::Key_Enter, Qt::KeypadModifier, "KeypadEnter"};
const TKey kEscape{Qt::Key_Escape, Qt::NoModifier, "Escape"};

std::string LabelOf(const testing::TestParamInfo<TKey> &info)
{
    return info.param.Label;
}

// Presses a key in `window`, to whatever has the focus there, holds it down
// for `repeats` auto-repeats and releases it.
void Press(QWidget *window, const TKey &key, int repeats = 0)
{
    QWindow *handle = window->window()->windowHandle();
    const auto send = [&](QEvent::Type type, bool autoRepeat) {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(handle, type, key.Key,
                                                                                            key.Modifiers, QString(),
                                                                                            autoRepeat);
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
    std::optional<TModalResult> Answer;
    QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton, Focused = QMessageBox::NoButton;
    std::vector<QMessageBox::StandardButton> Order; // from left to right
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
        seen.DefaultButton = box->standardButton(box->defaultButton());
        seen.Focused = box->standardButton(qobject_cast<QAbstractButton *>(box->focusWidget()));
        QList<QAbstractButton *> buttons = box->buttons();
        std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
        for (QAbstractButton *button : buttons)
            seen.Order.push_back(box->standardButton(button));
        Press(box, key);
        if (box->isVisible()) // the key did nothing: free the test
            box->reject();
    });
    seen.Answer = MessageBox("作業を終了しますか？", "終了", TMsgIcon::Question, TMsgButtons::YesNo);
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

struct TDesktop {
    const char *Label;
    const char *Name; // as XDG_CURRENT_DESKTOP names it
};

void PrintTo(const TDesktop &desktop, std::ostream *out)
{
    *out << desktop.Label;
}

#ifdef _WIN32
const TDesktop kDesktops[] = {{"Windows", nullptr}};
#else
// XFCE gets Qt's GNOME theme, KDE its own; X-Generic stands for any other.
const TDesktop kDesktops[] = {{"Gnome", "GNOME"}, {"Xfce", "XFCE"}, {"Kde", "KDE"}, {"XGeneric", "X-Generic"}};
#endif

#ifndef _WIN32
// The first of the desktop's themes that Qt has built in, as Qt takes it
// where no theme plugin is installed; null when it has none.
QPlatformTheme *BuiltInThemeOf(const TDesktop &desktop)
{
    QStringList names;
    {
        TScopedEnvironment environment;
        environment.Set("XDG_CURRENT_DESKTOP", desktop.Name);
        names = QGenericUnixTheme::themeNames();
    }
    for (const QString &name : names)
        if (QPlatformTheme *theme = QGenericUnixTheme::createUnixTheme(name))
            return theme;
    return nullptr;
}
#endif

class ExitQuestion : public testing::TestWithParam<std::tuple<TDesktop, TKey>> {};

TEST_P(ExitQuestion, YesIsTheDefaultAndFocusedButtonInTheThemesOrder)
{
    const auto &[desktop, key] = GetParam();
#ifndef _WIN32
    QPlatformTheme *builtIn = BuiltInThemeOf(desktop);
    ASSERT_TRUE(builtIn);
    const TThemeForDesktop theme(builtIn);
#endif
    const auto layout
        = QGuiApplicationPrivate::platformTheme()->themeHint(QPlatformTheme::DialogButtonBoxLayout).toInt();
    using TOrder = std::vector<QMessageBox::StandardButton>;
    const TOrder order = layout == QPlatformDialogHelper::GnomeLayout || layout == QPlatformDialogHelper::MacLayout
        ? TOrder{QMessageBox::No, QMessageBox::Yes}
        : TOrder{QMessageBox::Yes, QMessageBox::No};
    const TAnswered seen = AskToExit(key);
    EXPECT_EQ(seen.DefaultButton, QMessageBox::Yes);
    EXPECT_EQ(seen.Focused, QMessageBox::Yes);
    EXPECT_EQ(seen.Order, order) << layout;
    EXPECT_EQ(seen.Answer, TModalResult::Yes);
}

INSTANTIATE_TEST_SUITE_P(Desktops, ExitQuestion,
                         testing::Combine(testing::ValuesIn(kDesktops), testing::Values(kReturn, kKeypadEnter)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).Label) + "_" + std::get<1>(info.param).Label;
                         });

class MainWindowEnterKey : public testing::TestWithParam<TKey> {};

TEST_P(MainWindowEnterKey, PressesTheFocusedButton)
{
    TMessageRecorder messages;
    TForm1 form;
    ShowActive(form);
    form.Button3->setFocus();
    Press(&form, GetParam(), 2); // held down: one press all the same
    EXPECT_EQ(messages.Shown,
              (std::vector<TShownMessage>{{"作業を終了しますか？", "終了", TMsgIcon::Question, TMsgButtons::YesNo}}));
    // No button is made a default one by it.
    EXPECT_FALSE(form.Button3->isDefault() || form.Button3->autoDefault());
}

INSTANTIATE_TEST_SUITE_P(Keys, MainWindowEnterKey, testing::Values(kReturn, kKeypadEnter), LabelOf);

TEST(MainWindowKeys, EscapeClosesTheHelpViewer)
{
    TMessageRecorder messages;
    TForm1 form;
    ShowActive(form);
    form.Button4->click();
    QPointer<QWidget> viewer = form.findChild<QWidget *>(QStringLiteral("HelpViewer"));
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(WaitFor([&] { return viewer->isActiveWindow(); }));
    Press(viewer, kEscape);
    EXPECT_TRUE(WaitFor([&] { return viewer.isNull(); }));
    EXPECT_TRUE(form.isVisible());
}

// A standard key of the desktop and the button it presses.
struct TStandardKey {
    const char *Label;
    QKeySequence::StandardKey Key;
    TButton *Ui::TForm1::*Button;
    const char *Caption; // as designed, whatever key presses it
};

void PrintTo(const TStandardKey &row, std::ostream *out)
{
    *out << row.Label;
}

// The first key the desktop binds to `key`, as the keyboard sends it.
std::optional<TKey> FirstBinding(QKeySequence::StandardKey key)
{
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
    if (bindings.isEmpty())
        return std::nullopt;
    const QKeyCombination combination = bindings.front()[0];
    return TKey{combination.key(), combination.keyboardModifiers(), "binding"};
}

// The main window with every button's clicks counted.
struct TCountedForm {
    TCountedForm()
    {
        for (TButton *button : {form.Button1, form.Button2, form.Button3, form.Button4, form.Button5}) {
            clicks[button] = 0;
            QObject::connect(button, &QAbstractButton::clicked, &form, [this, button] { ++clicks[button]; });
        }
    }
    TForm1 form;
    std::map<const TButton *, int> clicks; // by button
};

class MainWindowStandardKey : public testing::TestWithParam<std::tuple<TDesktop, TStandardKey>> {};

TEST_P(MainWindowStandardKey, PressesItsButtonOnlyAndLeavesTheCaptionAsDesigned)
{
    const auto &[desktop, row] = GetParam();
#ifndef _WIN32
    QPlatformTheme *builtIn = BuiltInThemeOf(desktop);
    ASSERT_TRUE(builtIn);
    const TThemeForDesktop theme(builtIn); // the form takes the theme's keys when it is made
#endif
    const std::optional<TKey> key = FirstBinding(row.Key);
    if (!key)
        GTEST_SKIP() << "this desktop binds no key to it (Windows has none for quitting; Alt+F4 closes the window)";
    const TTempDir dir;
    TMessageRecorder messages; // the exit question gets 「いいえ」
    TCountedForm counted;
    TForm1 &form = counted.form;
    // A save loaded, so that the write button is enabled too.
    WriteBytes(dir.Path("DATA1.ztv"), Pattern(8));
    form.OpenSaveFile(dir.Path("DATA1.ztv"));
    ASSERT_TRUE(form.Button2->isEnabled());
    ShowActive(form);
    if (row.Button == &Ui::TForm1::Button1)
        AnswerNextFileDialog(nullptr); // the load's dialog, cancelled
    Press(&form, *key);
    const TButton *pressed = form.*row.Button;
    std::map<const TButton *, int> expected = counted.clicks;
    for (auto &[button, count] : expected)
        count = button == pressed ? 1 : 0;
    EXPECT_TRUE(WaitFor([&] { return counted.clicks == expected; }));
    EXPECT_EQ(pressed->text().toStdString(), row.Caption);
    EXPECT_TRUE(form.isVisible()); // the exit question was answered 「いいえ」
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MainWindowStandardKey,
    testing::Combine(
        testing::ValuesIn(kDesktops),
        testing::Values(TStandardKey{"Open", QKeySequence::Open, &Ui::TForm1::Button1, "ファイル読み込み"},
                        TStandardKey{"Save", QKeySequence::Save, &Ui::TForm1::Button2, "ファイル書き込み"},
                        TStandardKey{"Quit", QKeySequence::Quit, &Ui::TForm1::Button3, "終了"},
                        TStandardKey{"HelpContents", QKeySequence::HelpContents, &Ui::TForm1::Button4,
                                     "Ｈｅｌｐ．．．"})),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).Label) + "_" + std::get<1>(info.param).Label;
    });

// Before a save is loaded the write button is disabled, and so is its key.
// The keyboard's way to the window's context menu, wherever the focus is:
// Shift+F10 (the Menu key comes from the window system as a context menu
// event of its own, which the end-to-end test presses).
class MainWindowMenuKey : public testing::TestWithParam<TKey> {};

TEST_P(MainWindowMenuKey, OpensTheContextMenuWithTheUndo)
{
    TMessageRecorder messages;
    TForm1 form;
    ShowActive(form);
    form.Button1->setFocus();
    QString first;
    QTimer::singleShot(0, &form, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            first = menu->actions().value(0) ? menu->actions().front()->text() : QString();
            menu->close();
        }
    });
    Press(&form, GetParam());
    EXPECT_EQ(first.toStdString(), "ＣＧモードを元に戻す(&U)");
}

INSTANTIATE_TEST_SUITE_P(Keys, MainWindowMenuKey, testing::Values(TKey{Qt::Key_F10, Qt::ShiftModifier, "ShiftF10"}),
                         LabelOf);

TEST(MainWindowKeys, SaveDoesNothingBeforeASaveIsLoaded)
{
    TMessageRecorder messages;
    TCountedForm counted;
    ShowActive(counted.form);
    ASSERT_FALSE(counted.form.Button2->isEnabled());
    Press(&counted.form, *FirstBinding(QKeySequence::Save));
    QCoreApplication::processEvents();
    EXPECT_EQ(counted.clicks[counted.form.Button2], 0);
    EXPECT_TRUE(messages.Shown.empty());
}

class AboutBoxClosingKey : public testing::TestWithParam<TKey> {};

TEST_P(AboutBoxClosingKey, ClosesTheBoxAsItsOkButtonDoes)
{
    TfrmAboutMan box;
    ShowActive(box);
    const QRect at = OuterGeometry(box);
    Press(&box, GetParam());
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(StoredPlacement("SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman"), at);
}

INSTANTIATE_TEST_SUITE_P(Keys, AboutBoxClosingKey, testing::Values(kReturn, kKeypadEnter, kEscape), LabelOf);

} // namespace
