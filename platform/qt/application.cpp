#include "platform/qt/application.h"

#include <QAccessibleWidget>
#include <QFont>
#include <QFontDatabase>
#include <QImageReader>
#include <QLibraryInfo>
#include <QPixmap>
#include <QTranslator>
#include <algorithm>
#include <qpa/qplatformfontdatabase.h>

#include "platform/qt/ansi.h"
#include "platform/qt/controls.h"
#include "platform/qt/forms.h"
#include "platform/qt/helpviewer.h"

namespace {
TApplication *gApplication = nullptr;

// The designed faces are Windows' own; these are the nearest Gothic faces here.
// Where a designed face is missing, its name becomes another name of the first
// substitute installed. As a substitution, Qt would search all of fontconfig's
// fallbacks for the missing name and again for each font it loads for it.
void SubstituteFonts()
{
    const std::pair<QString, QStringList> faces[] = {
        {QStringLiteral("ＭＳ Ｐゴシック"), {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")}},
        {QStringLiteral("ＭＳ ゴシック"), {QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")}},
    };
    const QStringList installed = QFontDatabase::families();
    for (const auto &[designed, substitutes] : faces) {
        const auto substitute = std::find_if(substitutes.begin(), substitutes.end(), [&](const QString &family) {
            return installed.contains(family, Qt::CaseInsensitive);
        });
        if (installed.contains(designed, Qt::CaseInsensitive) || substitute == substitutes.end())
            QFont::insertSubstitutions(designed, substitutes);
        else
            QPlatformFontDatabase::registerAliasToFontFamily(*substitute, designed);
    }
}

// What a screen reader is told each of our windows and controls is: a form is
// a frame, or a dialog where it has a dialog's frame, named by its caption as
// Qt names every window.
QAccessibleInterface *AccessibleInterface(const QString &, QObject *object)
{
    if (auto *form = dynamic_cast<TForm *>(object))
        return new QAccessibleWidget(form, form->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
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
    setStyle(QStringLiteral("Windows"));
    setWindowIcon(ApplicationIcon());
    SubstituteFonts();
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
