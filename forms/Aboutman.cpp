#include "forms/Aboutman.h"

#include <QFontInfo>
#include <QKeyEvent>
#include <cstdlib>

#include "settings/placement.h"

TfrmAboutMan *frmAboutMan = nullptr;

namespace {
const char kPlacementKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman";
} // namespace

TfrmAboutMan::TfrmAboutMan(QWidget *owner) : TForm(owner)
{
    setupUi(this);
    UseDesignedPixelHeights(this);
    // The credits are drawn, not written: a screen reader gets their lines as
    // the picture's name.
    QStringList credits;
    for (const QString &line : Memo1->toPlainText().split(QLatin1Char('\n')))
        if (const QString text = line.trimmed(); !text.isEmpty())
            credits.append(text);
    pbxView->setAccessibleName(credits.join(QLatin1Char('\n')));
    // A dialog frame: a close box, but no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    Bind(&Timer1, &QTimer::timeout, this, &TfrmAboutMan::Timer1Timer);
    Bind(Button1, &QPushButton::clicked, this, &TfrmAboutMan::Button1Click);
    FormCreate();
}

void TfrmAboutMan::FormCreate()
{
    LoadPlacement(this, kPlacementKey);
    ScrollOffset = 0;
    TCanvas &canvas = pbxView->Canvas();
    // At the memo's pixel height: in points, a screen of another DPI would
    // change the line pitch and with it the credits' timing.
    canvas.Font = QFont(Memo1->font().family());
    canvas.Font.setPixelSize(Memo1->font().pixelSize());
    canvas.Font.setItalic(true);
    canvas.Brush.setStyle(Qt::NoBrush);
    Timer1.setTimerType(Qt::PreciseTimer); // a coarse timer may fire early; the credits must not climb early
    Timer1.setInterval(100);
    Timer1.start();
}

void TfrmAboutMan::Timer1Timer()
{
    TCanvas &canvas = pbxView->Canvas();
    const QRect whole(0, 0, pbxView->width(), pbxView->height());
    canvas.SetBkMode(Qt::OpaqueMode);
    canvas.CopyRect(whole, imgBack->Picture(), whole);
    canvas.SetBkMode(Qt::TransparentMode);

    const QStringList lines = Memo1->toPlainText().split(QLatin1Char('\n'));
    const int pitch = std::abs(QFontInfo(canvas.Font).pixelSize()) + 4;
    for (int i = 0; i < lines.size(); ++i) {
        canvas.FontColor = QColor(128, 128, 128);
        canvas.TextOut(23, pitch * i + ScrollOffset + 3, lines[i]);
        canvas.FontColor = Qt::black;
        canvas.TextOut(20, pitch * i + ScrollOffset, lines[i]);
    }
    pbxView->update();

    --ScrollOffset;
    if (ScrollOffset < -(lines.size() * pitch))
        ScrollOffset = 0;
}

void TfrmAboutMan::Button1Click()
{
    close();
}

// Enter and Escape close the box as its OK button does.
void TfrmAboutMan::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: Button1->click(); break;
    default: TForm::keyPressEvent(event);
    }
}

void TfrmAboutMan::FormClose(TCloseAction &)
{
    SavePlacement(this, kPlacementKey);
}
