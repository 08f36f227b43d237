#include "platform/qt/controls.h"

#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QUrl>
#include <qdrawutil.h>

#include "platform/core/virtualstore.h"
#include "platform/qt/ansi.h"

TStatusBar::TStatusBar(QWidget *parent) : QStatusBar(parent)
{
    setSizeGripEnabled(false);
    if (parent)
        parent->installEventFilter(this);
}

void TStatusBar::AddPanel(int width)
{
    // The bar draws the panel's bevel; the label only holds the text, inside it.
    auto *panel = new QLabel(this);
    panel->setContentsMargins(1, 1, 1, 1);
    panel->setIndent(2);
    panel->resize(width, height());
    FPanels.push_back(panel);
    PlacePanels();
}

void TStatusBar::SetPanelText(int index, const AnsiString &text)
{
    Panel(index)->setText(FromAnsi(text));
}

AnsiString TStatusBar::PanelText(int index) const
{
    return ToAnsi(Panel(index)->text());
}

bool TStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        Dock();
    return QStatusBar::eventFilter(watched, event);
}

void TStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    for (QLabel *panel : FPanels) {
        QRect bevel = panel->geometry();
        if (panel == FPanels.back())
            bevel.setRight(width() - 1);
        qDrawShadePanel(&painter, bevel, palette(), true, 1);
    }
}

void TStatusBar::resizeEvent(QResizeEvent *event)
{
    QStatusBar::resizeEvent(event);
    PlacePanels();
}

void TStatusBar::Dock()
{
    const auto *owner = parentWidget();
    setGeometry(0, owner->height() - height(), owner->width(), height());
}

void TStatusBar::PlacePanels()
{
    int x = 0;
    for (QLabel *panel : FPanels) {
        panel->setGeometry(x, 2, panel->width(), height() - 2);
        x += panel->width() + 2;
    }
}

TCanvas::~TCanvas()
{
    Release();
}

QPainter &TCanvas::Painter()
{
    if (!FPainter) {
        FPainter = std::make_unique<QPainter>(&FPicture);
        FPainterFont.reset();
    }
    return *FPainter;
}

void TCanvas::Release()
{
    FPainter.reset();
}

void TCanvas::CopyRect(const QRect &dest, const QImage &source, const QRect &sourceRect)
{
    QPainter &painter = Painter();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dest, source, sourceRect);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TCanvas::TextOut(int x, int y, const QString &text)
{
    QPainter &painter = Painter();
    // Setting a font makes the painter look it up again, so only a changed one.
    if (!FPainterFont || !(*FPainterFont == Font) || FPainterFont->resolveMask() != Font.resolveMask()) {
        FPainterFont = Font;
        QFont font = Font;
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
    }
    painter.setPen(FontColor);
    painter.setBackgroundMode(FBkMode);
    painter.setBackground(Brush);
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
}

TImage::TImage(QWidget *parent) : QWidget(parent) {}

void TImage::EnsurePicture()
{
    if (FPicture.isNull()) {
        FPicture = QImage(size(), QImage::Format_RGB32);
        FPicture.fill(Qt::white);
        CoverIfOpaque();
    }
}

// A picture without transparency that fills the control hides whatever lies
// beneath it, so Qt need not paint that first.
void TImage::CoverIfOpaque()
{
    setAttribute(Qt::WA_OpaquePaintEvent, !FPicture.hasAlphaChannel() && FPicture.width() >= width()
                                              && FPicture.height() >= height());
}

QImage &TImage::Picture()
{
    FCanvas.Release();
    EnsurePicture();
    return FPicture;
}

TCanvas &TImage::Canvas()
{
    EnsurePicture();
    return FCanvas;
}

void TImage::setPixmap(const QPixmap &picture)
{
    FCanvas.Release();
    FPicture = picture.toImage();
    resize(FPicture.size());
    CoverIfOpaque();
    update();
}

void TImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    CoverIfOpaque();
}

void TImage::paintEvent(QPaintEvent *)
{
    FCanvas.Release();
    if (!FPicture.isNull())
        QPainter(this).drawImage(0, 0, FPicture);
}

// Qt's dialog stores the folder it was last in, for every Qt program of the
// user, but the first one of a run opens in the working directory all the same.
namespace {
QString LastFolderOfQtsDialog()
{
    const QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    return settings.value(QStringLiteral("FileDialog/lastVisited")).toUrl().toLocalFile();
}

// A game below Program Files whose saves Windows redirected into the user's
// virtual store finds them in its twin there. Whenever the dialog is in such a
// folder, the twin joins the side bar, under the same folder name, and stays
// while the dialog is open.
void OfferVirtualStoreTwin(QFileDialog &dialog, const QString &folder)
{
    const AnsiString twin = VirtualStoreTwin(PathToAnsi(folder));
    if (twin.empty())
        return;
    QList<QUrl> places = dialog.sidebarUrls();
    if (const QUrl url = QUrl::fromLocalFile(FromAnsi(twin)); !places.contains(url)) {
        places.append(url);
        dialog.setSidebarUrls(places);
    }
}
} // namespace

bool TOpenDialog::Execute(QWidget *parent)
{
    const auto bar = Filter.find('|');
    const QString description = FromAnsi(Filter.substr(0, bar));
    const QString pattern = bar == AnsiString::npos ? QString() : FromAnsi(Filter.substr(bar + 1));

    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(description + QStringLiteral(" (") + pattern + QStringLiteral(")"));
    if (const QFileInfo folder(InitialDir.empty() ? LastFolderOfQtsDialog() : FromAnsi(InitialDir)); folder.isDir())
        dialog.setDirectory(folder.absoluteFilePath());
    if (!FileName.empty())
        dialog.selectFile(FromAnsi(FileName));
    const QList<QUrl> places = dialog.sidebarUrls();
    OfferVirtualStoreTwin(dialog, dialog.directory().absolutePath());
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog,
                     [&dialog](const QString &folder) { OfferVirtualStoreTwin(dialog, folder); });
    const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // Qt keeps the side bar for all its programs; the twins are for this dialog only.
    dialog.setSidebarUrls(places);
    if (!accepted)
        return false;
    const QString chosen = dialog.selectedFiles().constFirst();
    // Qt's dialog remembers the folder it was last in, not that of a name
    // typed with its folder; this tells it.
    if (const QFileInfo folder(QFileInfo(chosen).absolutePath()); folder.isDir())
        dialog.setDirectory(folder.absoluteFilePath());
    FileName = PathToAnsi(chosen);
    return true;
}
