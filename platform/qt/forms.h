#pragma once
// The form: a top-level window whose children sit where the form description
// puts them, with the creation and close handlers of the windowing library.

#include <QWidget>
#include <optional>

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

    // The outer geometry, the window manager's frame included, in screen
    // pixels. Before the frame is known (until the window has first been
    // exposed) an outer size asked for is kept and applied once it is, so
    // that what is set is what is read back.
    int Left() const { return OuterGeometry().x(); }
    int Top() const { return OuterGeometry().y(); }
    int Width() const { return OuterGeometry().width(); }
    int Height() const { return OuterGeometry().height(); }
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);

    // Shows the form modally and returns once it has closed.
    TModalResult ShowModal();
    TModalResult ModalResult = TModalResult::None;

protected:
    // Called while the form closes; an exception keeps it open.
    virtual void FormClose(TCloseAction &Action);

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRect OuterGeometry() const;
    QSize FrameSize() const;
    void CentreOnScreen();
    void FrameKnown();

    bool FShownBefore = false;
    bool FFrameKnown = false;
    std::optional<int> FWantedWidth;
    std::optional<int> FWantedHeight;
    QEventLoop *FModalLoop = nullptr;
};

// Connects a control's signal to a form's event handler, run under the
// application's standard error display.
template <class Control, class Signal, class Form>
void Bind(Control *control, Signal signal, Form *form, void (Form::*handler)())
{
    QObject::connect(control, signal, form, [form, handler] { TApplication::HandleEvent([&] { (form->*handler)(); }); });
}
