// Draws the program's pictures into the folder given on the command line:
//   back.png      300 x 200, 256 colours: the about box's background
//   emblem.png    32 x 32, 16 colours: the about box's emblem
//   icon.png      32 x 32, 16 colours: the application icon
//   icon-64.png, icon-128.png, icon-256.png
//                 the same icon drawn for each of those sizes, for desktop
//                 menus and software centres
//   icon.ico      the 32- and the 256-pixel icon in one file, for the Windows
//                 executable
// Run it through the "pictures" target (ninja -C build pictures). The lettering
// uses Noto Serif CJK JP from fonts-noto-cjk; everything else is drawn by hand,
// and the speckles come from a fixed seed, so the output is the same each run.

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// The classic 16-colour palette, in its usual order. Magenta's slot stands
// for transparency, as it did in the old bitmaps.
const QRgb kVga[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgba(0, 0, 0, 0), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
enum Vga { Black = 0, Navy = 4, Silver = 7, Grey = 8, Lime = 10, Aqua = 14, White = 15 };

QColor C(Vga index)
{
    return QColor::fromRgba(kVga[index]);
}

// 5 x 7 letters for the tag on the little screens.
const char *const kGlyphs[3][7] = {
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},
};
constexpr int kTagWidth = 3 * 5 + 2, kTagHeight = 7;

void DrawTag(QPainter &p, QPoint at)
{
    for (int letter = 0; letter < 3; ++letter)
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (kGlyphs[letter][row][col] == '#')
                    p.fillRect(at.x() + letter * 6 + col, at.y() + row, 1, 1, C(Aqua));
}

// A box with a black outline, lit from the top left. Rectangles are in pixels,
// outline included.
void DrawCase(QPainter &p, QRect r)
{
    p.fillRect(r, C(Black));
    p.fillRect(r.adjusted(1, 1, -1, -1), C(Silver));
    p.fillRect(r.left() + 1, r.top() + 1, r.width() - 2, 1, C(White));
    p.fillRect(r.left() + 1, r.top() + 1, 1, r.height() - 2, C(White));
    p.fillRect(r.left() + 1, r.bottom() - 1, r.width() - 2, 1, C(Grey));
    p.fillRect(r.right() - 1, r.top() + 1, 1, r.height() - 2, C(Grey));
}

// The monitor: a case with a sunken navy screen showing the tag, and a power
// light on its chin.
void DrawMonitor(QPainter &p, QRect r)
{
    DrawCase(p, r);
    const QRect bezel(r.left() + 3, r.top() + 3, r.width() - 6, r.height() - 8);
    p.fillRect(bezel, C(Grey));
    p.fillRect(bezel.left() + 1, bezel.bottom(), bezel.width() - 1, 1, C(White));
    p.fillRect(bezel.right(), bezel.top() + 1, 1, bezel.height() - 1, C(White));
    const QRect screen = bezel.adjusted(1, 1, -1, -1);
    p.fillRect(screen, C(Navy));
    DrawTag(p, {screen.left() + (screen.width() - kTagWidth) / 2, screen.top() + (screen.height() - kTagHeight) / 2});
    p.fillRect(r.right() - 5, r.bottom() - 3, 2, 1, C(Lime));
}

// The application icon: the monitor on its stand.
void DrawIcon(QPainter &p)
{
    DrawMonitor(p, {1, 1, 30, 24});
    p.fillRect(12, 25, 8, 2, C(Black));
    p.fillRect(13, 25, 6, 2, C(Grey));
    DrawCase(p, {6, 27, 20, 4});
}

// The same design drawn for a larger size, `unit` pixels to each pixel of the
// 32-pixel icon: the outlines, bevels and the tag's dots stay thin, half a
// unit, and the screen gets the depth and the glare that 32 pixels have no
// room for.
class TLargeIcon {
public:
    TLargeIcon(QPainter &painter, int unit) : p(painter), u(unit), t(std::max(1, unit / 2)) {}

    void Draw()
    {
        Monitor(Units(1, 1, 30, 24));
        // The neck, then the foot.
        p.fillRect(Units(12, 25, 8, 2), C(Black));
        p.fillRect(Units(12, 25, 8, 2).adjusted(t, 0, -t, 0), C(Grey));
        p.fillRect(Units(12, 25, 8, 2).adjusted(t, 0, -t - t, 0), C(Silver));
        Case(Units(6, 27, 20, 4));
    }

private:
    QRect Units(int x, int y, int width, int height) const { return {x * u, y * u, width * u, height * u}; }

    // A box with a thin black outline, lit from the top left.
    void Case(const QRect &r)
    {
        p.fillRect(r, C(Black));
        const QRect face = r.adjusted(t, t, -t, -t);
        p.fillRect(face, C(Silver));
        p.fillRect(face.left(), face.top(), face.width(), t, C(White));
        p.fillRect(face.left(), face.top(), t, face.height(), C(White));
        p.fillRect(face.left(), face.bottom() - t + 1, face.width(), t, C(Grey));
        p.fillRect(face.right() - t + 1, face.top() + t, t, face.height() - t, C(Grey));
    }

    void Monitor(const QRect &r)
    {
        Case(r);
        // The bezel sunk into the case, its shadow above and left.
        const QRect bezel(r.left() + 3 * u, r.top() + 3 * u, r.width() - 6 * u, r.height() - 8 * u);
        p.fillRect(bezel, C(Grey));
        p.fillRect(bezel.left() + t, bezel.bottom() - t + 1, bezel.width() - t, t, C(White));
        p.fillRect(bezel.right() - t + 1, bezel.top() + t, t, bezel.height() - t, C(White));
        const QRect screen = bezel.adjusted(t, t, -t, -t);
        // Navy darkening towards its corners, as a tube's glass does.
        QRadialGradient glass(screen.center(), screen.width() * 0.7);
        glass.setColorAt(0, QColor(0, 0, 160));
        glass.setColorAt(1, C(Navy).darker(140));
        p.fillRect(screen, glass);
        // The glare across its top left.
        p.save();
        p.setClipRect(screen);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath glare;
        glare.moveTo(screen.left(), screen.top() + screen.height() * 0.45);
        glare.quadTo(screen.left() + screen.width() * 0.25, screen.top() + screen.height() * 0.1,
                     screen.left() + screen.width() * 0.6, screen.top());
        glare.lineTo(screen.left(), screen.top());
        glare.closeSubpath();
        p.fillPath(glare, QColor(255, 255, 255, 48));
        p.restore();
        // The tag in dots of half a unit, so that it keeps the 32-pixel icon's
        // letters, finer.
        const int dot = t, width = kTagWidth * dot, height = kTagHeight * dot;
        const QPoint at(screen.left() + (screen.width() - width) / 2, screen.top() + (screen.height() - height) / 2);
        for (int letter = 0; letter < 3; ++letter)
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < 5; ++col)
                    if (kGlyphs[letter][row][col] == '#')
                        p.fillRect(at.x() + (letter * 6 + col) * dot, at.y() + row * dot, dot, dot, C(Aqua));
        // The power light, lit, on the chin.
        p.fillRect(r.right() - 5 * u + 1, r.bottom() - 3 * u + 1, 2 * u, u, C(Lime));
    }

    QPainter &p;
    const int u; // pixels to a pixel of the 32-pixel icon
    const int t; // the thickness of outlines, bevels and dots
};

QImage DrawLargeIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    TLargeIcon(p, size / 32).Draw();
    return image;
}

// The about box's emblem: the whole computer, the monitor on a desktop case
// with a floppy slot, and the keyboard in front.
void DrawEmblem(QPainter &p)
{
    DrawMonitor(p, {3, 0, 26, 21});
    DrawCase(p, {1, 21, 30, 6});
    p.fillRect(4, 23, 9, 1, C(Black));
    p.fillRect(25, 23, 2, 1, C(Lime));
    DrawCase(p, {3, 28, 26, 4});
    for (int x = 5; x < 27; x += 2)
        p.fillRect(x, 29, 1, 1, C(Grey));
}

QImage SixteenColours(const QImage &drawn)
{
    QList<QRgb> table(std::begin(kVga), std::end(kVga));
    return drawn.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither | Qt::AvoidDither);
}

QImage Draw(QSize size, int scale, void (*design)(QPainter &))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(scale, scale);
    design(p);
    return image;
}

// A generator of our own, so that the speckles do not depend on a library's
// distributions.
struct Lcg {
    uint32_t state;
    int Next(int bound)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(bound));
    }
};

const QColor kSky(176, 216, 255);
const QColor kGreens[4] = {{0, 128, 0}, {0, 160, 64}, {32, 192, 32}, {112, 208, 112}};
const QColor kCyan(0, 255, 255);
const QColor kEdge(0, 176, 208);

void Ramp(QList<QRgb> &table, QColor from, QColor to, int steps)
{
    for (int i = 1; i <= steps; ++i) {
        const auto mix = [&](int a, int b) { return a + (b - a) * i / steps; };
        table.append(qRgb(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue())));
    }
}

// The blends that the smooth lettering makes over the sky and the speckles.
QList<QRgb> BackgroundPalette()
{
    QList<QRgb> table{kSky.rgb()};
    for (const QColor &green : kGreens)
        table.append(green.rgb());
    Ramp(table, kSky, kEdge, 64);
    Ramp(table, kEdge, kCyan, 63);
    Ramp(table, kSky, kCyan, 64);
    for (const QColor &green : kGreens) {
        Ramp(table, green, kEdge, 8);
        Ramp(table, green, kSky, 7);
    }
    return table;
}

QImage DrawBackground()
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(kSky);
    QPainter p(&image);
    Lcg random{19990401u};
    for (int i = 0; i < 700; ++i) {
        const QColor &green = kGreens[random.Next(4)];
        const int x = random.Next(300), y = random.Next(200);
        p.fillRect(x, y, 1, 1, green);
        if (random.Next(3) == 0)
            p.fillRect(x + 1, y, 1, 1, green);
        if (random.Next(4) == 0)
            p.fillRect(x, y + 1, 1, 1, green);
    }

    QFont font(QStringLiteral("Noto Serif CJK JP"));
    font.setPixelSize(92);
    font.setWeight(QFont::Black);
    font.setItalic(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    QPainterPath tag;
    tag.addText(0, 0, font, QStringLiteral("Z.U.K."));
    const QRectF box = tag.boundingRect();
    tag.translate(150 - box.center().x(), 100 - box.center().y());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kEdge, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kCyan);
    p.drawPath(tag);
    p.end();

    QList<QRgb> table = BackgroundPalette();
    return image.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither | Qt::AvoidDither);
}

bool Save(const QImage &image, const QString &folder, const char *name)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (image.save(path, "PNG", 9))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// An icon file whose images are PNG streams, as Windows reads them since Vista.
bool SaveIcon(const QList<QImage> &images, const QString &folder, const char *name)
{
    QList<QByteArray> streams;
    for (const QImage &image : images) {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        image.save(&png, "PNG", 9);
        streams.append(png.data());
    }
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return false;
    }
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(images.size());
    quint32 offset = 6 + 16 * images.size();
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QImage &image = images[i];
        // A side of 256 is written as 0; a palette's size only below 256 colours.
        const auto colours = image.colorCount() > 0 && image.colorCount() < 256 ? image.colorCount() : 0;
        out << quint8(image.width() % 256) << quint8(image.height() % 256) << quint8(colours) << quint8(0)
            << quint16(1) << quint16(image.depth()) << quint32(streams[i].size()) << offset;
        offset += streams[i].size();
    }
    for (const QByteArray &stream : streams)
        out.writeRawData(stream.constData(), int(stream.size()));
    return out.status() == QDataStream::Ok && file.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Serif CJK JP"))) {
        std::fprintf(stderr, "Noto Serif CJK JP is missing: apt-get install fonts-noto-cjk\n");
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QImage icon = SixteenColours(Draw({32, 32}, 1, DrawIcon)), largeIcon = DrawLargeIcon(256);
    const bool ok = Save(DrawBackground(), folder, "back.png")
        && Save(SixteenColours(Draw({32, 32}, 1, DrawEmblem)), folder, "emblem.png") && Save(icon, folder, "icon.png")
        && Save(DrawLargeIcon(64), folder, "icon-64.png") && Save(DrawLargeIcon(128), folder, "icon-128.png")
        && Save(largeIcon, folder, "icon-256.png") && SaveIcon({icon, largeIcon}, folder, "icon.ico");
    return ok ? 0 : 1;
}
