#include "platform/qt/application.h"

#include <QAccessibleWidget>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>

#include "platform/qt/ansi.h"
#include "platform/qt/controls.h"
#include "platform/qt/fonts.h"
#include "platform/qt/forms.h"
#include "platform/qt/helpviewer.h"
#include "platform/qt/style.h"

namespace {
TApplication *gApplication = nullptr;

// What a screen reader is told each of our windows and controls is: a form is
// a frame, or a dialog where it has a dialog's frame, named by its caption as
// Qt names every window.
QAccessibleInterface *AccessibleInterface(const QString &, QObject *object)
{
    if (auto *form = dynamic_cast<TForm *>(object))
        return new QAccessibleWidget(form,
                                     form->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
    return AccessibleControl(object);
}

// Every window carries the application's icon. Read by the built-in PNG reader:
// left to guess the format, Qt would load each image plugin first.
QIcon ApplicationIcon()
{
    QImageReader reader(QStringLiteral(":/pelnax/icon.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return QIcon(QPixmap::fromImage(reader.read()));
}
} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    gApplication = this;
    TMessageService::SetTitle(Title());
    // The forms were designed for the classic 3-D look: captions on the group
    // box frame, sunken status panels.
    setStyle(CreateClassicStyle());
    setWindowIcon(ApplicationIcon());
    StandInForDesignedFaces();
    // The windows without a face of their own (Qt's dialogs, the message
    // boxes, the help viewer) take the one the forms were designed with, at
    // their 9 points: else fontconfig's Japanese rules give them a fixed-width
    // face in a Japanese session.
    QFont designed(DrawnFamily(QStringLiteral("ＭＳ Ｐゴシック")));
    designed.setPointSize(9);
    setFont(designed);
    QAccessible::installFactory(AccessibleInterface);
    // The interface is Japanese, so Qt's own dialogs speak Japanese too.
    auto *translator = new QTranslator(this);
    if (translator->load(QLocale(QLocale::Japanese), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
    // Only the main form's closing ends the loop, whatever else is open.
    setQuitOnLastWindowClosed(false);
}

TApplication *Application()
{
    return gApplication;
}

AnsiString TApplication::Title()
{
    return ToAnsi(QCoreApplication::applicationName());
}

int TApplication::Run(TForm *mainForm)
{
    FMainForm = mainForm;
    TMessageService::SetMainWindow(mainForm);
    mainForm->show();
    exec();
    TMessageService::SetMainWindow(nullptr);
    FMainForm = nullptr;
    return 0;
}

void TApplication::HelpContext(int context, QWidget *owner)
{
    THelpViewer::ShowTopic(HelpFile, context, owner);
}
