#include "platform/qt/forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QWindow>

#include "platform/qt/application.h"

TForm::TForm(QWidget *owner) : QWidget(owner, Qt::Window) {}

// Qt places a window's frame where move() says but sizes only its client
// area, so outer sizes go through what the frame adds, known once the window
// manager has framed the window.
QSize TForm::FrameSize() const
{
    return frameGeometry().size() - size();
}

QRect TForm::OuterGeometry() const
{
    QRect outer = frameGeometry();
    if (FWantedWidth)
        outer.setWidth(*FWantedWidth);
    if (FWantedHeight)
        outer.setHeight(*FWantedHeight);
    return outer;
}

void TForm::SetLeft(int left)
{
    move(left, y());
}

void TForm::SetTop(int top)
{
    move(x(), top);
}

void TForm::SetWidth(int width)
{
    if (!FFrameKnown)
        FWantedWidth = width;
    resize(width - FrameSize().width(), height());
}

void TForm::SetHeight(int height)
{
    if (!FFrameKnown)
        FWantedHeight = height;
    resize(width(), height - FrameSize().height());
}

void TForm::CentreOnScreen()
{
    const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->availableGeometry();
    const QSize outer = OuterGeometry().size();
    move(screen.x() + (screen.width() - outer.width()) / 2, screen.y() + (screen.height() - outer.height()) / 2);
}

void TForm::FrameKnown()
{
    FFrameKnown = true;
    const QSize outer = OuterGeometry().size();
    FWantedWidth.reset();
    FWantedHeight.reset();
    resize(outer - FrameSize());
    if (Position == TPosition::poScreenCenter)
        CentreOnScreen();
}

void TForm::FormClose(TCloseAction &) {}

void TForm::closeEvent(QCloseEvent *event)
{
    TCloseAction action = TCloseAction::caHide;
    bool closed = false;
    TApplication::HandleEvent([&] {
        FormClose(action);
        closed = true;
    });
    if (!closed || action == TCloseAction::caNone) {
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
    if (!FShownBefore) {
        // A first guess without the frame; FrameKnown puts it right.
        if (Position == TPosition::poScreenCenter)
            CentreOnScreen();
        windowHandle()->installEventFilter(this);
    }
    FShownBefore = true;
    QWidget::showEvent(event);
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QMetaObject::invokeMethod(this, &TForm::FrameKnown, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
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
