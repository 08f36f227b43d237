#include "platform/qt/application.h"

#include <QFont>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>

#include "platform/qt/ansi.h"
#include "platform/qt/forms.h"
#include "platform/qt/helpviewer.h"

namespace {
TApplication *gApplication = nullptr;

// The designed faces are Windows' own; these are the nearest Gothic faces here.
void SubstituteFonts()
{
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    QFont::insertSubstitutions(QStringLiteral("ＭＳ ゴシック"),
                               {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")});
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
    // The forms were designed for the classic 3-D look: captions on the group
    // box frame, sunken status panels.
    setStyle(QStringLiteral("Windows"));
    setWindowIcon(ApplicationIcon());
    SubstituteFonts();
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
    mainForm->show();
    exec();
    FMainForm = nullptr;
    return 0;
}

void TApplication::HelpContext(int context, QWidget *owner)
{
    THelpViewer::ShowTopic(HelpFile, context, owner);
}
