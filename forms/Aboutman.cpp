#include "forms/Aboutman.h"

#include <QFontInfo>
#include <cstdlib>

#include "settings/placement.h"

TfrmAboutMan *frmAboutMan = nullptr;

namespace {
const char kPlacementKey[] = "SOFTWARE\\ZUK\\ZANTORE\\PELNAX\\Aboutman";
} // namespace

TfrmAboutMan::TfrmAboutMan(QWidget *owner) : TForm(owner)
{
    setupUi(this);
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
    canvas.Font = QFont(Memo1->font().family(), Memo1->font().pointSize());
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

void TfrmAboutMan::FormClose(TCloseAction &)
{
    SavePlacement(this, kPlacementKey);
}
