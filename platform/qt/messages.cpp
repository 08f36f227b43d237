#include "platform/qt/messages.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/qt/ansi.h"

namespace {
TMessageService gDefault;
TMessageService *gCurrent = &gDefault;
AnsiString gTitle;
QWidget *gMainWindow = nullptr;

QMessageBox::Icon ToQt(TMsgIcon icon)
{
    switch (icon) {
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}
} // namespace

TModalResult TMessageService::Show(const AnsiString &text, const AnsiString &caption, TMsgIcon icon,
                                   TMsgButtons buttons)
{
    QMessageBox box(ToQt(icon), FromAnsi(caption), FromAnsi(text),
                    buttons == TMsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, Owner());
    // Qt's GNOME theme, which Xfce gets too, would make No the default.
    if (buttons == TMsgButtons::YesNo)
        box.setDefaultButton(QMessageBox::Yes);
    switch (box.exec()) {
    case QMessageBox::Yes: return TModalResult::Yes;
    case QMessageBox::No: return TModalResult::No;
    case QMessageBox::Ok: return TModalResult::Ok;
    default: return TModalResult::Cancel;
    }
}

QWidget *TMessageService::Owner()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    return gMainWindow;
}

TMessageService &TMessageService::Current()
{
    return *gCurrent;
}

void TMessageService::Install(TMessageService *service)
{
    gCurrent = service ? service : &gDefault;
}

void TMessageService::SetTitle(const AnsiString &title)
{
    gTitle = title;
}

void TMessageService::SetMainWindow(QWidget *window)
{
    gMainWindow = window;
}

void ShowMessage(const AnsiString &text)
{
    TMessageService::Current().Show(text, gTitle, TMsgIcon::None, TMsgButtons::Ok);
}

TModalResult MessageBox(const AnsiString &text, const AnsiString &caption, TMsgIcon icon, TMsgButtons buttons)
{
    return TMessageService::Current().Show(text, caption, icon, buttons);
}

void ShowException(const std::exception &e)
{
    TMessageService::Current().Show(e.what(), gTitle, TMsgIcon::Error, TMsgButtons::Ok);
}
