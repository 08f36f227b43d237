#pragma once
// The application object: title, help file, the message loop, and the
// standard error display for exceptions that escape event handlers.

#include <QApplication>
#include <utility>

#include "platform/core/sysutils.h"
#include "platform/qt/messages.h"

class TForm;

class TApplication : public QApplication {
public:
    TApplication(int &argc, char **argv);

    // The executable's base name.
    static AnsiString Title();

    // Shows the main form and runs the loop until that form has closed.
    int Run(TForm *mainForm);
    TForm *MainForm() const { return FMainForm; }

    // Shows topic `context` of HelpFile on behalf of `owner`.
    void HelpContext(int context, QWidget *owner);
    AnsiString HelpFile;

    // Runs an event handler; an exception that escapes it (the platform's, or
    // the standard library's such as std::bad_alloc) goes to the standard error
    // display and the loop carries on.
    template <class Handler>
    static void HandleEvent(Handler &&handler)
    {
        try {
            std::forward<Handler>(handler)();
        } catch (const std::exception &e) {
            ShowException(e);
        }
    }

private:
    TForm *FMainForm = nullptr;
};

// The application object of this process, while it exists.
TApplication *Application();
