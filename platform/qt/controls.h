#pragma once
// Standard controls that Qt lacks in the designed form: the push button that
// Enter presses, the status bar with fixed-width panels docked along the
// bottom, and the image with its own canvas.

#include <QBrush>
#include <QColor>
#include <QFrame>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/sysutils.h"

class QAccessibleInterface;
class QLabel;

// Qt Designer keeps fonts in points, but the forms were designed in pixels
// (at 96 DPI: 9 points for 12 pixels, 11 for 15). Gives the form and its
// controls their fonts at those pixel heights, so that on a screen of any
// DPI each text still fits the box designed for it.
void UseDesignedPixelHeights(QWidget *form);

// The busy pointer over every window of the program for as long as it lives:
// a command that reads or writes a large save holds up the message loop.
class TBusyCursor {
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// A push button that Enter (the keypad's too) presses while it has the focus,
// as Space does, without making it a default button.
class TButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A status bar that stays docked along its parent's bottom edge. Its panels
// keep their widths even where they run past the window; the last one is drawn
// as a sunken box up to the bar's right edge, as classic status bars do. A
// panel keeps its text as the bytes it was given (a file name that is no
// UTF-8 among them) and shows them as well as they decode; a text longer than
// the part of the panel inside the window gives way in its middle, a path's
// last part (the file name) kept whole where it fits. Its tooltip has it
// whole, and a screen reader reads the panels' whole texts as the bar's text.
class TStatusBar : public QStatusBar {
public:
    explicit TStatusBar(QWidget *parent = nullptr);

    void AddPanel(int width);
    int PanelCount() const { return static_cast<int>(FPanels.size()); }
    QLabel *Panel(int index) const { return FPanels.at(static_cast<size_t>(index)); }
    void SetPanelText(int index, const AnsiString &text);
    // A line about the panel's text, after it in its tooltip and as its
    // description to a screen reader; a new text clears it.
    void SetPanelHint(int index, const AnsiString &hint);
    AnsiString PanelText(int index) const;
    // What the panels show, one after the other, as a screen reader reads them.
    QString AccessibleText() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Dock();
    void PlacePanels();
    void ShowPanelText(int index);

    std::vector<QLabel *> FPanels;
    std::vector<AnsiString> FPanelTexts;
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
// picture of its own gets a white one of its own size when first drawn on, at
// the device pixel ratio of the screen it is on, so that what is drawn stays
// crisp at any scale; it gets a fresh one when the window moves to a screen of
// another ratio.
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
    bool FOwnPicture = false; // made here, not given by the form description
    TCanvas FCanvas{FPicture};
};

// A panel with bevels, holding other controls.
class TPanel : public QFrame {
public:
    using QFrame::QFrame;
};

// What a screen reader is told of the controls above, or null for any other
// object: the status bar is a status bar whose text is its panels', an image
// control a graphic, a panel a panel; a window of no class of its own (the
// help viewer's) is a frame named by its caption, as a form is.
QAccessibleInterface *AccessibleControl(QObject *object);
