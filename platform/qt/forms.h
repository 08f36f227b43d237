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

    // Maximised now, or to be when first shown: a form maximised before it is
    // shown is placed where Left, Top, Width and Height say, then maximised, so
    // that it goes back there when the player restores it.
    bool Maximized() const;
    void Maximize();
    // The outer geometry of the normal state: the window's own while it is
    // in it, else the one it goes back to when restored.
    QRect NormalBounds() const;

    // Shows the form modally and returns once it has closed.
    TModalResult ShowModal();
    TModalResult ModalResult = TModalResult::None;

protected:
    // Called while the form closes; an exception keeps it open.
    virtual void FormClose(TCloseAction &Action);

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMargins Frame() const;
    QRect OuterGeometry() const;
    void SetOuterGeometry(const QRect &outer);
    // Puts the window where it was asked to go, inside this frame.
    void Place(const QMargins &frame);
    void Framed();
    bool InNormalState() const;
    void RememberNormalGeometry();

    // What the form was asked for before it was first shown: where its frame
    // goes, its client size, and the outer sizes set.
    QPoint FAskedPosition;
    QSize FAskedClientSize;
    std::optional<int> FWantedWidth;
    std::optional<int> FWantedHeight;
    bool FPlaced = false;
    bool FMaximizeWhenShown = false;
    // The client geometry of the normal state, and the one before it: a window
    // manager that maximises the window may tell the new geometry before the
    // new state (openbox does), so that the latest may be the maximised one.
    QRect FNormalGeometry, FEarlierNormalGeometry;
    QMargins FFrame;      // that it was placed in; stands in while the window is not exposed
    bool FFrameRequested; // of a window manager that answers
    QEventLoop *FModalLoop = nullptr;
};

// Connects a control's signal to a form's event handler, run under the
// application's standard error display.
template <class Control, class Signal, class Form>
void Bind(Control *control, Signal signal, Form *form, void (Form::*handler)())
{
    QObject::connect(control, signal, form,
                     [form, handler] { TApplication::HandleEvent([&] { (form->*handler)(); }); });
}
