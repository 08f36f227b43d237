#pragma once
// The form: a top-level window whose children sit where the form description
// puts them, with the creation and close handlers of the windowing library.

#include <QWidget>
#include <optional>

#include "platform/qt/application.h"
#include "platform/qt/messages.h"

class QEventLoop;

enum class TPosition { Designed, ScreenCenter };
enum class TCloseAction { None, Hide, Free };

class TForm : public QWidget {
public:
    explicit TForm(QWidget *owner = nullptr);

    // Centred on the screen when first shown, or left where Left and Top say.
    TPosition Position = TPosition::ScreenCenter;

    // The outer geometry, the window manager's frame included, in screen
    // pixels. What is set before the window is shown is applied when it is,
    // inside the frame it gets, so that what is set is what is read back.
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
    QMargins Frame() const;
    QRect OuterGeometry() const;
    void SetOuterGeometry(const QRect &outer);
    // Puts the window where it was asked to go, inside this frame.
    void Place(const QMargins &frame);
    void Framed();

    // What the form was asked for before it was first shown: where its frame
    // goes, its client size, and the outer sizes set.
    QPoint FAskedPosition;
    QSize FAskedClientSize;
    std::optional<int> FWantedWidth;
    std::optional<int> FWantedHeight;
    bool FPlaced = false;
    QMargins FFrame; // that it was placed in; stands in while the window is not exposed
    QEventLoop *FModalLoop = nullptr;
};

// Connects a control's signal to a form's event handler, run under the
// application's standard error display.
template <class Control, class Signal, class Form>
void Bind(Control *control, Signal signal, Form *form, void (Form::*handler)())
{
    QObject::connect(control, signal, form, [form, handler] { TApplication::HandleEvent([&] { (form->*handler)(); }); });
}
