#pragma once
// Standard controls that Qt lacks in the designed form: the status bar with
// fixed-width panels docked along the bottom, the image with its own canvas,
// and the file-open dialog.

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QStatusBar>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/sysutils.h"

class QLabel;

// A status bar that stays docked along its parent's bottom edge. Its panels
// keep their widths even where they run past the window; the last one is drawn
// as a sunken box up to the bar's right edge, as classic status bars do.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget *parent = nullptr);

    void AddPanel(int width);
    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    QLabel *Panel(int index) const { return FPanels.at(static_cast<size_t>(index)); }
    void SetPanelText(int index, const AnsiString &text);
    AnsiString PanelText(int index) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Dock();
    void PlacePanels();

    std::vector<QLabel *> FPanels;
};

// The drawing state of a picture, kept from one paint to the next. Like a
// device context, it stays open on the picture from the first drawing until
// the picture is read or shown: a painter and its font made afresh for each
// text cost more than drawing it.
class TCanvas {
public:
    explicit TCanvas(QImage &picture) : FPicture(picture) {}
    ~TCanvas();
    TCanvas(const TCanvas &) = delete;
    TCanvas &operator=(const TCanvas &) = delete;

    QFont Font;
    QColor FontColor = Qt::black;
    // Fills behind text while the background mode is opaque; Qt::NoBrush draws none.
    QBrush Brush{Qt::white};

    void SetBkMode(Qt::BGMode mode) { FBkMode = mode; }
    void CopyRect(const QRect &dest, const QImage &source, const QRect &sourceRect);
    // Draws text with the top-left corner of its line at (x, y), without
    // smoothing, as on the palette bitmaps the forms were designed with.
    void TextOut(int x, int y, const QString &text);

    // Finishes what was drawn, so that the picture can be read, shown or replaced.
    void Release();

private:
    QPainter &Painter();

    QImage &FPicture;
    Qt::BGMode FBkMode = Qt::OpaqueMode;
    std::unique_ptr<QPainter> FPainter;
    std::optional<QFont> FPainterFont; // Font as last given to the painter
};

// An image control: shows its picture from its top-left corner. One without a
// picture of its own gets a white one of its own size when first drawn on.
class TImage : public QWidget {
public:
    explicit TImage(QWidget *parent = nullptr);

    // The picture with everything drawn on it so far.
    QImage &Picture();
    TCanvas &Canvas();
    // The picture from the form description; the control takes its size.
    void setPixmap(const QPixmap &picture);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void EnsurePicture();
    void CoverIfOpaque();

    QImage FPicture;
    TCanvas FCanvas{FPicture};
};

// The file-open dialog. Filter is "description|pattern"; FileName is the
// chosen path as bytes, or whatever the caller put there. It opens in
// InitialDir, or else where Qt's dialog was last, in this run or the one
// before.
class TOpenDialog {
public:
    AnsiString Filter;
    AnsiString FileName;
    AnsiString InitialDir;

    // True when the user chose a file. Typed names of files that do not exist
    // are accepted.
    bool Execute(QWidget *parent);
};
