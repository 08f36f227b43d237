#pragma once
// The form: a top-level window whose children sit where the form description
// puts them, with the creation and close handlers of the windowing library.

#include <QWidget>

#include "platform/qt/application.h"
#include "platform/qt/messages.h"

class QEventLoop;

enum class TPosition { poDesigned, poScreenCenter };
enum class TCloseAction { caNone, caHide, caFree };

class TForm : public QWidget {
public:
    explicit TForm(QWidget *owner = nullptr);

    // Centred on the screen when first shown, or left where Left and Top say.
    TPosition Position = TPosition::poScreenCenter;

    // Shows the form modally and returns once it has closed.
    TModalResult ShowModal();
    TModalResult ModalResult = TModalResult::None;

protected:
    // Called while the form closes; an exception keeps it open.
    virtual void FormClose(TCloseAction &Action);

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool FShownBefore = false;
    QEventLoop *FModalLoop = nullptr;
};

// Connects a control's signal to a form's event handler, run under the
// application's standard error display.
template <class Control, class Signal, class Form>
void Bind(Control *control, Signal signal, Form *form, void (Form::*handler)())
{
    QObject::connect(control, signal, form, [form, handler] { TApplication::HandleEvent([&] { (form->*handler)(); }); });
}
