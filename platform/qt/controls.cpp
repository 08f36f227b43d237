#include "platform/qt/controls.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <qdrawutil.h>

#include "platform/qt/ansi.h"
#include "platform/qt/fonts.h"

void UseDesignedPixelHeights(QWidget *form)
{
    QList<QWidget *> controls = form->findChildren<QWidget *>();
    controls.prepend(form);
    for (QWidget *control : controls) {
        // Only fonts set by the form description; the others follow their parents.
        if (!control->testAttribute(Qt::WA_SetFont) || control->font().pointSizeF() <= 0)
            continue;
        QFont font = control->font();
        font.setPixelSize(qRound(font.pointSizeF() * 96 / 72));
        font.setFamily(DrawnFamily(font.family()));
        control->setFont(font);
    }
}

TBusyCursor::TBusyCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TBusyCursor::~TBusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

// A held Enter presses once, as a held Space does: a command is not repeated
// by the key's auto-repeat.
void TButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        QPushButton::keyPressEvent(event);
    else if (!event->isAutoRepeat())
        click();
}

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
    FPanelTexts.emplace_back();
    PlacePanels();
}

namespace {
// `text` as it fits `width`: whole, or with its middle left out. A path keeps
// its file name whole while the name fits beside an ellipsis, and its folders
// give way in their middle, so that both the start of the path and the name
// stay in sight.
QString Elided(const QString &text, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
#ifdef _WIN32
    const qsizetype nameStart = std::max(text.lastIndexOf(u'/'), text.lastIndexOf(u'\\')) + 1;
#else
    const qsizetype nameStart = text.lastIndexOf(u'/') + 1;
#endif
    const QString name = text.mid(nameStart);
    const int room = width - metrics.horizontalAdvance(name);
    if (nameStart > 0 && room >= metrics.horizontalAdvance(QChar(0x2026))) {
        const QString folders = metrics.elidedText(text.left(nameStart), Qt::ElideMiddle, room);
        if (const QString shown = folders + name; metrics.horizontalAdvance(shown) <= width)
            return shown;
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
}
} // namespace

void TStatusBar::SetPanelText(int index, const AnsiString &text)
{
    const QString before = AccessibleText();
    FPanelTexts.at(static_cast<size_t>(index)) = text;
    ShowPanelText(index);
    // What a pointer and a screen reader get of the panel: its text whole.
    Panel(index)->setToolTip(FromAnsi(text));
    Panel(index)->setAccessibleName(FromAnsi(text));
    Panel(index)->setAccessibleDescription(QString());
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent update(this, 0, before, AccessibleText());
        QAccessible::updateAccessibility(&update);
    }
}

void TStatusBar::SetPanelHint(int index, const AnsiString &hint)
{
    const AnsiString &text = FPanelTexts.at(static_cast<size_t>(index));
    Panel(index)->setToolTip(FromAnsi(text + "\n" + hint));
    Panel(index)->setAccessibleDescription(FromAnsi(hint));
}

AnsiString TStatusBar::PanelText(int index) const
{
    return FPanelTexts.at(static_cast<size_t>(index));
}

QString TStatusBar::AccessibleText() const
{
    QStringList texts;
    for (const AnsiString &text : FPanelTexts)
        texts.append(FromAnsi(text));
    return texts.join(u'\t');
}

// A panel wider than the window shows only what lies inside the window.
void TStatusBar::ShowPanelText(int index)
{
    QLabel *panel = Panel(index);
    const int visible = std::min(panel->width(), width() - panel->x());
    const QMargins margins = panel->contentsMargins();
    const int room = visible - margins.left() - margins.right() - std::max(panel->indent(), 0);
    panel->setText(Elided(FromAnsi(FPanelTexts.at(static_cast<size_t>(index))), panel->fontMetrics(), room));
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
    for (int i = 0; i < PanelCount(); ++i)
        ShowPanelText(i);
}

namespace {
// The status bar's panels as read-only text, without a cursor or a selection.
class TAccessibleStatusBar : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TAccessibleStatusBar(TStatusBar *bar) : QAccessibleWidget(bar, QAccessible::StatusBar) {}

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }

    using QAccessibleWidget::text; // its name and description, beside the characters below
    QString text(int startOffset, int endOffset) const override
    {
        return Text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Text().size()); }
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString Text() const { return static_cast<const TStatusBar *>(widget())->AccessibleText(); }
};
} // namespace

QAccessibleInterface *AccessibleControl(QObject *object)
{
    if (auto *bar = dynamic_cast<TStatusBar *>(object))
        return new TAccessibleStatusBar(bar);
    if (auto *image = dynamic_cast<TImage *>(object))
        return new QAccessibleWidget(image, QAccessible::Graphic);
    if (auto *panel = dynamic_cast<TPanel *>(object))
        return new QAccessibleWidget(panel, QAccessible::Pane);
    if (auto *window = qobject_cast<QWidget *>(object);
        window && window->isWindow() && window->metaObject() == &QWidget::staticMetaObject)
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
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
    const qreal ratio = devicePixelRatioF();
    if (FPicture.isNull() || (FOwnPicture && FPicture.devicePixelRatio() != ratio)) {
        FCanvas.Release();
        FPicture = QImage(size() * ratio, QImage::Format_RGB32);
        FPicture.setDevicePixelRatio(ratio);
        FPicture.fill(Qt::white);
        FOwnPicture = true;
        CoverIfOpaque();
    }
}

// A picture without transparency that fills the control hides whatever lies
// beneath it, so Qt need not paint that first.
void TImage::CoverIfOpaque()
{
    const QSizeF covered = FPicture.deviceIndependentSize();
    setAttribute(Qt::WA_OpaquePaintEvent,
                 !FPicture.hasAlphaChannel() && covered.width() >= width() && covered.height() >= height());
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
    FOwnPicture = false;
    resize(FPicture.deviceIndependentSize().toSize());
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
