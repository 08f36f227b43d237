#pragma once
// The one message service behind the three kinds of message display: the
// plain message dialog, the system message box and the standard error
// display. Tests install a recorder in its place.

#include "platform/core/sysutils.h"

class QWidget;

enum class TMsgIcon { None, Error, Question, Warning, Information };
enum class TMsgButtons { Ok, YesNo };
enum class TModalResult { None, Ok, Cancel, Yes, No };

class TMessageService {
public:
    virtual ~TMessageService() = default;
    // Shows a modal box over Owner() and returns the button pressed. A Yes/No
    // box has Yes as its default and focused button, in the order the
    // desktop's theme lays the buttons out.
    virtual TModalResult Show(const AnsiString &text, const AnsiString &caption, TMsgIcon icon, TMsgButtons buttons);

    static TMessageService &Current();
    // The window a box stands over: the active one of this program, or else
    // its main window (a load from the command line or from a drop runs while
    // another program may be active).
    static QWidget *Owner();
    // Puts `service` in place of the real boxes until it is uninstalled (null).
    static void Install(TMessageService *service);

    // What the application object tells the boxes as it starts and runs: the
    // caption of the plain and the error boxes, and its main window (null once
    // the loop has ended).
    static void SetTitle(const AnsiString &title);
    static void SetMainWindow(QWidget *window);
};

// Plain message dialog: no icon, one OK, the application's title as caption.
void ShowMessage(const AnsiString &text);
// System message box with the caller's text, caption, icon and buttons.
TModalResult MessageBox(const AnsiString &text, const AnsiString &caption, TMsgIcon icon, TMsgButtons buttons);
// Standard error display of an exception that escaped an event handler,
// showing its message.
void ShowException(const std::exception &e);
