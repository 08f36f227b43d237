#include "platform/qt/forms.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>

#include "platform/qt/application.h"

TForm::TForm(QWidget *owner) : QWidget(owner, Qt::Window) {}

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
    if (!FShownBefore && Position == TPosition::poScreenCenter) {
        const QRect screen = (this->screen() ? this->screen() : QGuiApplication::primaryScreen())->availableGeometry();
        const QSize outer = frameGeometry().size();
        move(screen.x() + (screen.width() - outer.width()) / 2, screen.y() + (screen.height() - outer.height()) / 2);
    }
    FShownBefore = true;
    QWidget::showEvent(event);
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
