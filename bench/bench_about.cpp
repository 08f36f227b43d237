// The about box: the processor time of one animation frame, and of a whole
// tick of the open dialog, against the least a frame can cost; and how much
// of the dialog each tick repaints.

#include <QApplication>
#include <QEventLoop>
#include <QFontInfo>
#include <QPaintEvent>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <ctime>
#include <functional>

#include "benches.h"
#include "forms/Aboutman.h"
#include "report.h"
#include "workspace.h"

namespace {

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

// Processor time of `work` on this thread, in seconds.
double CpuTimeOf(const std::function<void()> &work)
{
    auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double start = now();
    work();
    return now() - start;
}

// A frame of the dialog's and one of the floor's, in turns.
void Frames(benchmark::State &state)
{
    TfrmAboutMan dialog;
    dialog.Timer1.stop(); // frames on demand only
    TFloorFrame frame(dialog);
    TimePairs(state, "about/frame", [&] { return CpuTimeOf([&] { dialog.Timer1Timer(); }); },
              [&] { return CpuTimeOf([&] { frame.Draw(); }); });
}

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

// Runs `window` with its `timer` for the iterations, one tick each: the frame,
// its repaint, and whatever the window does while it waits for the next. Every
// tick starts, as on the desktop, after 100 ms of doing nothing, with the
// processor's caches gone cold. All of it on one core, the last this run may
// use, so that no tick finds itself on a core whose caches it has never seen.
void TimeTicks(benchmark::State &state, QTimer &timer, QWidget &window, const QSize &picture)
{
    const TOnCore pinned(AllowedCores().back());
    TTickWatch watch(timer, window);
    window.show();
    for (int i = 0; i < 3; ++i) // the first show paints the whole window
        watch.WaitForTick();
    long area = 0;
    for (auto _ : state) {
        watch.WaitForTick();
        area = std::max(area, watch.LastArea);
    }
    state.counters["measured"] = static_cast<double>(area);
    state.counters["floor"] = static_cast<double>(picture.width() * picture.height());
}

void TickPelnax(benchmark::State &state)
{
    TfrmAboutMan dialog;
    TimeTicks(state, dialog.Timer1, dialog, dialog.pbxView->size());
}

// A window of the dialog's size whose timer draws the floor's frame into an
// opaque picture control at the dialog's place for it.
void TickFloor(benchmark::State &state)
{
    TfrmAboutMan dialog;
    dialog.Timer1.stop();
    TFloorFrame frame(dialog);
    QWidget window;
    window.resize(dialog.size());
    TFloorView view(frame.Picture(), &window);
    view.move(dialog.pbxView->mapTo(&dialog, QPoint()));
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &view, [&] {
        frame.Draw();
        view.update();
    });
    timer.start(100);
    TimeTicks(state, timer, window, view.size());
}

} // namespace

void RegisterAboutBenchmarks()
{
    benchmark::RegisterBenchmark("about/frame", Frames)->UseManualTime()->MinTime(0.2)->Repetitions(16);
    benchmark::RegisterBenchmark("about/tick/floor", TickFloor)->MeasureProcessCPUTime()->Iterations(20)->Repetitions(12);
    benchmark::RegisterBenchmark("about/tick/pelnax", TickPelnax)->MeasureProcessCPUTime()->Iterations(20)->Repetitions(12);
    AddRow({"about box frame (Timer1Timer), CPU", "about/frame", "", TMeasure::Seconds, 1.20});
    AddRow({"about box open, CPU each 100 ms tick", "about/tick/pelnax", "about/tick/floor", TMeasure::CpuTime, 1.20});
    AddRow({"about box open, area repainted a tick", "about/tick/pelnax", "", TMeasure::Pixels, 1.00});
}
