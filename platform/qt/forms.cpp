#include "platform/qt/forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QWindow>
#include <utility>

#include "platform/qt/application.h"
#include "platform/qt/windowframe.h"

// The window manager is asked for its frame while the form is being built, so
// that the answer is there when the form is shown.
TForm::TForm(QWidget *owner) : QWidget(owner, Qt::Window), FFrameRequested(RequestFrameExtents(this)) {}

// Qt sizes only a window's client area. So the form keeps what it was asked
// for until it is shown, then places the client inside the frame that the
// window manager announces.
QMargins TForm::Frame() const
{
    return windowHandle() && windowHandle()->isExposed() ? WindowManagerFrame(this) : FFrame;
}

QRect TForm::OuterGeometry() const
{
    if (FPlaced)
        return geometry().marginsAdded(Frame());
    return {x(), y(), FWantedWidth.value_or(width()), FWantedHeight.value_or(height())};
}

void TForm::SetOuterGeometry(const QRect &outer)
{
    setGeometry(outer.marginsRemoved(Frame()));
}

void TForm::SetLeft(int left)
{
    if (FPlaced)
        SetOuterGeometry(OuterGeometry().translated(left - Left(), 0));
    else
        move(left, y());
}

void TForm::SetTop(int top)
{
    if (FPlaced)
        SetOuterGeometry(OuterGeometry().translated(0, top - Top()));
    else
        move(x(), top);
}

void TForm::SetWidth(int width)
{
    if (FPlaced) {
        QRect outer = OuterGeometry();
        outer.setWidth(width);
        SetOuterGeometry(outer);
    } else {
        FWantedWidth = width;
    }
}

void TForm::SetHeight(int height)
{
    if (FPlaced) {
        QRect outer = OuterGeometry();
        outer.setHeight(height);
        SetOuterGeometry(outer);
    } else {
        FWantedHeight = height;
    }
}

bool TForm::Maximized() const
{
    return FPlaced ? windowState().testFlag(Qt::WindowMaximized) : FMaximizeWhenShown;
}

void TForm::Maximize()
{
    if (FPlaced)
        setWindowState(windowState() | Qt::WindowMaximized);
    else
        FMaximizeWhenShown = true;
}

// The frame is the one the window was placed in: a maximised window's frame
// may lack the borders.
QRect TForm::NormalBounds() const
{
    if (!FPlaced || InNormalState())
        return OuterGeometry();
    return FNormalGeometry.marginsAdded(FFrame);
}

bool TForm::InNormalState() const
{
    return !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
}

// Qt's own normalGeometry() takes a maximised geometry told before the
// state, so the form keeps its own. Once the window is up, its geometry is
// taken from the window system, which tells it whole; the widget takes it in
// two events, its size first.
void TForm::RememberNormalGeometry()
{
    const QRect now = windowHandle() && windowHandle()->isVisible() ? windowHandle()->geometry() : geometry();
    if (!FPlaced || !InNormalState() || now == FNormalGeometry)
        return;
    FEarlierNormalGeometry = std::exchange(FNormalGeometry, now);
}

void TForm::moveEvent(QMoveEvent *event)
{
    RememberNormalGeometry();
    QWidget::moveEvent(event);
}

void TForm::resizeEvent(QResizeEvent *event)
{
    RememberNormalGeometry();
    QWidget::resizeEvent(event);
}

void TForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // Maximised by the window manager, which may have told the maximised
        // geometry first: a normal geometry that covers the screen's free
        // area is that one, and the normal one is the one before it.
        if (event->spontaneous() && windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)
            && FNormalGeometry.marginsAdded(Frame()).contains(screen()->availableGeometry()))
            FNormalGeometry = FEarlierNormalGeometry;
        RememberNormalGeometry();
    }
    QWidget::changeEvent(event);
}

void TForm::Place(const QMargins &frame)
{
    QRect outer(FAskedPosition,
                QSize(FWantedWidth.value_or(FAskedClientSize.width() + frame.left() + frame.right()),
                      FWantedHeight.value_or(FAskedClientSize.height() + frame.top() + frame.bottom())));
    if (Position == TPosition::ScreenCenter) {
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        outer.moveTo(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    }
    FFrame = frame;
    FPlaced = true;
    setGeometry(outer.marginsRemoved(frame));
    RememberNormalGeometry();
}

void TForm::FormClose(TCloseAction &) {}

void TForm::closeEvent(QCloseEvent *event)
{
    TCloseAction action = TCloseAction::Hide;
    bool closed = false;
    TApplication::HandleEvent([&] {
        FormClose(action);
        closed = true;
    });
    if (!closed || action == TCloseAction::None) {
        event->ignore();
        return;
    }
    event->accept();
    if (FModalLoop) {
        if (ModalResult == TModalResult::None)
            ModalResult = TModalResult::Cancel;
        FModalLoop->quit();
    }
    if (Application() && Application()->MainForm() == this)
        Application()->quit();
}

void TForm::showEvent(QShowEvent *event)
{
    if (!FPlaced) {
        FAskedPosition = pos();
        FAskedClientSize = size();
        // Mapped at once where it belongs when the frame is known in advance;
        // otherwise the first exposure, which follows the framing, puts it right.
        Place(WindowManagerFrame(this, FFrameRequested));
        if (FMaximizeWhenShown)
            setWindowState(windowState() | Qt::WindowMaximized);
        windowHandle()->installEventFilter(this);
    }
    QWidget::showEvent(event);
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QMetaObject::invokeMethod(this, &TForm::Framed, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void TForm::Framed()
{
    // A maximised window is the window manager's to place; its normal
    // geometry stays as it was placed.
    if (const QMargins frame = WindowManagerFrame(this); frame != FFrame && !Maximized())
        Place(frame);
    FWantedWidth.reset();
    FWantedHeight.reset();
}

TModalResult TForm::ShowModal()
{
    ModalResult = TModalResult::None;
    setWindowModality(Qt::ApplicationModal);
    show();
    QEventLoop loop;
    FModalLoop = &loop;
    loop.exec();
    FModalLoop = nullptr;
    hide();
    return ModalResult;
}
