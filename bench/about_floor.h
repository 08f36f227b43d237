#pragma once
// The about box's floor, and the watch on its ticks, for the benchmark and
// for the probe that counts a tick's instructions.

#include <QApplication>
#include <QEventLoop>
#include <QFontInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "forms/Aboutman.h"

// One frame at the least it can cost: the picture's background copied once
// and the 44 draws of the credit lines, with one painter and one font.
class TFloorFrame {
public:
    explicit TFloorFrame(TfrmAboutMan &dialog)
        : FBackground(dialog.imgBack->Picture()), FPicture(FBackground.size(), QImage::Format_RGB32),
          FLines(dialog.Memo1->toPlainText().split(QLatin1Char('\n'))), FFont(dialog.pbxView->Canvas().Font)
    {
        FFont.setStyleStrategy(QFont::NoAntialias);
    }

    void Draw()
    {
        QPainter painter(&FPicture);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, FBackground);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setFont(FFont);
        const int ascent = painter.fontMetrics().ascent();
        const int pitch = QFontInfo(FFont).pixelSize() + 4;
        for (int i = 0; i < FLines.size(); ++i) {
            painter.setPen(QColor(128, 128, 128));
            painter.drawText(23, pitch * i + FOffset + 3 + ascent, FLines[i]);
            painter.setPen(Qt::black);
            painter.drawText(20, pitch * i + FOffset + ascent, FLines[i]);
        }
        if (--FOffset < -FLines.size() * pitch)
            FOffset = 0;
    }
    const QImage &Picture() const { return FPicture; }

private:
    QImage FBackground, FPicture;
    QStringList FLines;
    QFont FFont;
    int FOffset = 0;
};

// Waits for a window's ticks and adds up the area its paint events cover
// between two.
class TTickWatch : public QObject {
public:
    TTickWatch(QTimer &timer, QWidget &window) : FWindow(window)
    {
        // Connected after the window's own handler, so it runs once the frame is drawn.
        connect(&timer, &QTimer::timeout, this, [this] {
            LastArea = Area(FPainted);
            FPainted = QRegion();
            if (FLoop)
                FLoop->quit();
        });
        qApp->installEventFilter(this);
    }
    ~TTickWatch() override { qApp->removeEventFilter(this); }

    // Runs the window's event processing until its next tick.
    void WaitForTick()
    {
        QEventLoop loop;
        FLoop = &loop;
        loop.exec();
        FLoop = nullptr;
    }

    long LastArea = 0; // repainted between the last two ticks, in pixels

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window() == &FWindow)
                FPainted += static_cast<QPaintEvent *>(event)->region().translated(widget->mapTo(&FWindow, QPoint()));
        }
        return false;
    }

private:
    static long Area(const QRegion &region)
    {
        long area = 0;
        for (const QRect &r : region)
            area += static_cast<long>(r.width()) * r.height();
        return area;
    }

    QWidget &FWindow;
    QRegion FPainted;
    QEventLoop *FLoop = nullptr;
};

// The dialog's own picture control at the least it can cost: opaque, so
// nothing beneath it is painted.
class TFloorView : public QWidget {
public:
    TFloorView(const QImage &picture, QWidget *parent) : QWidget(parent), FPicture(picture)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(picture.size());
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).drawImage(0, 0, FPicture); }

private:
    const QImage &FPicture;
};

// A window of the dialog's size whose timer draws the floor's frame into an
// opaque picture control at the dialog's place for it.
class TFloorWindow {
public:
    explicit TFloorWindow(TfrmAboutMan &dialog) : FFrame(dialog), FView(FFrame.Picture(), &Window)
    {
        dialog.Timer1.stop();
        Window.resize(dialog.size());
        FView.move(dialog.pbxView->mapTo(&dialog, QPoint()));
        QObject::connect(&Timer, &QTimer::timeout, &FView, [this] {
            FFrame.Draw();
            FView.update();
        });
        Timer.start(100);
    }
    QSize PictureSize() const { return FView.size(); }

    QWidget Window;
    QTimer Timer;

private:
    TFloorFrame FFrame;
    TFloorView FView;
};
