#include "platform/qt/style.h"

#include <QPaintDevice>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// The stand-in faces have no bold of their own, so FreeType makes one, by an
// amount that follows the font's pixel height. On a scaled screen Qt makes it
// at the designed height and scales the glyphs up after, so that the strokes
// come out as much thinner as the screen is scaled: at 2, hardly bolder than
// the regular weight. The controls' texts in a bold font are drawn here at the
// screen's own pixel height instead, unscaled, and come out as bold as at 1.
class TClassicStyle : public QProxyStyle {
public:
    TClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole) const override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
        const QFont font = painter->font();
        if (!font.bold() || ratio == 1 || font.pixelSize() <= 0) {
            QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
            return;
        }
        painter->save();
        QFont onScreen = font;
        // A point at the device's 72 DPI is a pixel; a pixel height must be whole.
        onScreen.setPointSizeF(font.pixelSize() * ratio * 72 / painter->device()->logicalDpiY());
        painter->setFont(onScreen);
        painter->scale(1 / ratio, 1 / ratio);
        const QRect onScreenRect = QRectF(QPointF(rect.topLeft()) * ratio, QSizeF(rect.size()) * ratio).toRect();
        QProxyStyle::drawItemText(painter, onScreenRect, flags, palette, enabled, text, textRole);
        painter->restore();
    }
};

} // namespace

QStyle *CreateClassicStyle()
{
    return new TClassicStyle;
}
