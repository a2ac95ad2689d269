/*
 * Paints the program's images from shapes alone and writes them as PNG files and one ICO file. The
 * image functions share a pattern: a transparent canvas, an antialiased painter, drawing, p.end(),
 * then finish for the final pixel format. The coat of arms and the window icon both go through
 * paintShield, so a change there shows in both. The paint helpers draw on the caller's painter and
 * may leave their pen and brush set, so each sets its own before drawing. writeAll and
 * writeThemeIcons create the folders first and stop at the first failure.
 */
#include "artwork.h"

#include "icowriter.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace Artwork {

namespace {

// Each fill colour of the arms has a darker partner for its outlines: gold, leaf and red. The two
// greys belong to the toolbar symbols and the list arrow.
const QColor kToolBarGrey(0xd9, 0xd9, 0xd9);
const QColor kListGrey(0x80, 0x80, 0x80);
const QColor kGold(0xd9, 0xa5, 0x21);
const QColor kGoldDark(0x6b, 0x4f, 0x0e);
const QColor kBlue(0x1f, 0x5a, 0xa6);
const QColor kGreen(0x0c, 0x90, 0x3f);
const QColor kLeaf(0x2e, 0x8b, 0x57);
const QColor kLeafDark(0x1b, 0x5e, 0x20);
const QColor kRed(0xb3, 0x26, 0x1e);
const QColor kRedDark(0x5e, 0x12, 0x0e);
const QColor kOutline(0x2f, 0x2f, 0x2f);

// The fill is needed because a new QImage holds uninitialised memory. The premultiplied format
// suits QPainter's blending; finish converts it afterwards.
QImage transparentCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Render hints belong to one painter, so this has to be called for each new one; without it
// slanted and curved edges come out jagged.
void prepare(QPainter &p)
{
    p.setRenderHint(QPainter::Antialiasing);
}

QPen roundPen(const QColor &color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Goes back to plain alpha, the way PNG stores its pixels. Callers end their painter first, so
// that nothing is still drawing on the image being read.
QImage finish(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Square top, straight sides and a round base, the shape of the region's arms.
QPainterPath shieldPath(const QRectF &r)
{
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    // The sides stop half a width above the bottom, where a half circle as wide as the shield
    // takes over. A shield 370 wide with its bottom at 810 has straight sides down to 625. The
    // height must be at least half the width, or the sides would run upwards.
    path.lineTo(r.right(), r.bottom() - r.width() / 2);
    // Qt counts angles anticlockwise from the right-hand side, so -180 runs clockwise from there
    // through the bottom to the left side.
    path.arcTo(QRectF(r.left(), r.bottom() - r.width(), r.width(), r.width()), 0, -180);
    path.closeSubpath();
    return path;
}

// Makes a five-pointed star from ten points 36 degrees apart, alternating between the outer and
// inner radius. The start at -90 degrees puts a tip at the top, as y grows downwards. The ratio
// 0.382 is that of the regular pentagram, whose edges line up across the star.
QPainterPath starPath(const QPointF &centre, qreal outer)
{
    const qreal inner = outer * 0.382;
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal radius = (i % 2) ? inner : outer;
        const qreal angle = qDegreesToRadians(-90.0 + 36.0 * i);
        const QPointF point(centre.x() + radius * qCos(angle), centre.y() + radius * qSin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

// The shield's field: sky with a star over a green land crossed by a river.
void paintField(QPainter &p, const QRectF &r, bool detailed)
{
    const QPainterPath outline = shieldPath(r);
    p.save();
    // The clip trims the rectangular fills and the overlong waves to the shield's outline. save
    // and restore keep it from affecting what the caller draws next.
    p.setClipPath(outline);
    const qreal split = r.top() + r.height() * 0.42;
    p.fillRect(QRectF(r.left(), r.top(), r.width(), split - r.top()), kBlue);
    p.fillRect(QRectF(r.left(), split, r.width(), r.bottom() - split), kGreen);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(starPath(QPointF(r.center().x(), r.top() + (split - r.top()) * 0.52), r.width() * 0.22));

    if (detailed) {
        // Three wavy silver bands for the river.
        p.setPen(roundPen(QColor(0xf4, 0xf4, 0xf4), r.width() * 0.045));
        p.setBrush(Qt::NoBrush);
        // A quarter of the land's height. The three waves lie 0.7, 1.7 and 2.7 of these below the
        // split, which leaves the narrowing base free.
        const qreal band = (r.bottom() - split) / 4.0;
        for (int i = 1; i <= 3; ++i) {
            const qreal y = split + band * i - band * 0.3;
            const qreal amplitude = band * 0.22;
            QPainterPath wave;
            // Each wave starts 10 units outside the shield and ends 10 beyond the other side, so
            // the clip cuts off its round ends.
            wave.moveTo(r.left() - 10, y);
            const int waves = 4;
            const qreal step = (r.width() + 20) / waves;
            for (int k = 0; k < waves; ++k) {
                const qreal x0 = r.left() - 10 + k * step;
                // One control point lies above the line and one below, giving a full wave per
                // segment. The slope is the same at both ends of a segment, so the segments join
                // without a kink.
                wave.cubicTo(x0 + step * 0.25, y - amplitude, x0 + step * 0.75, y + amplitude, x0 + step, y);
            }
            p.drawPath(wave);
        }
        // A gold line between sky and land.
        p.setPen(QPen(kGold, r.width() * 0.03));
        p.drawLine(QPointF(r.left(), split), QPointF(r.right(), split));
    }
    p.restore();
}

// Paints the whole shield gold, then the field over it, leaving a rim as wide as border. For the
// 370 by 560 shield with border 22 the field is 326 by 516, and both round bases have their centre
// at the same height, 185 above 810 and 163 above 788, so the rim keeps its width around the
// curve.
void paintShield(QPainter &p, const QRectF &r, qreal border, qreal outlineWidth, bool detailed)
{
    p.setPen(QPen(kOutline, outlineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(kGold);
    p.drawPath(shieldPath(r));

    const QRectF inner = r.adjusted(border, border, -border, -border);
    paintField(p, inner, detailed);
    p.setPen(QPen(kGoldDark, outlineWidth * 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shieldPath(inner));
}

QPointF cubicPoint(const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3, qreal t)
{
    const qreal u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
}

// A laurel branch along a cubic curve; mirror = -1 draws it leaning the other way.
void paintBranch(QPainter &p, const QPointF &p0, const QPointF &c1, const QPointF &c2, const QPointF &p3)
{
    QPainterPath stem;
    stem.moveTo(p0);
    stem.cubicTo(c1, c2, p3);
    p.setPen(roundPen(kLeafDark, 9));
    p.setBrush(Qt::NoBrush);
    p.drawPath(stem);

    p.setPen(QPen(kLeafDark, 3));
    p.setBrush(kLeaf);
    const int leaves = 11;
    for (int i = 0; i < leaves; ++i) {
        // Spreads the leaves from t = 0.08 to 0.94, with the middle one at 0.51, so both ends of
        // the stem stay free. Dividing by leaves - 1 needs at least two leaves.
        const qreal t = 0.08 + 0.86 * i / (leaves - 1);
        const QPointF at = cubicPoint(p0, c1, c2, p3, t);
        // A point slightly further along gives the stem's direction at this leaf; the cap keeps t
        // on the curve.
        const QPointF ahead = cubicPoint(p0, c1, c2, p3, qMin<qreal>(1.0, t + 0.01));
        const qreal heading = qRadiansToDegrees(qAtan2(ahead.y() - at.y(), ahead.x() - at.x()));
        for (int side : {-1, 1}) {
            // Each leaf starts from the caller's coordinates again; without save and restore the
            // shifts and turns would add up from leaf to leaf.
            p.save();
            p.translate(at);
            p.rotate(heading + side * 38);
            p.drawEllipse(QRectF(4, -12, 62, 24));
            p.restore();
        }
    }
    // The top leaf closes the branch.
    const QPointF before = cubicPoint(p0, c1, c2, p3, 0.98);
    p.save();
    p.translate(p3);
    // The direction comes from a point just before the tip, since the curve has none after it. The
    // leaf begins 6 units behind the tip so that it covers the stem's end.
    p.rotate(qRadiansToDegrees(qAtan2(p3.y() - before.y(), p3.x() - before.x())));
    p.drawEllipse(QRectF(-6, -12, 62, 24));
    p.restore();
}

// A mural crown: a wall band with five towers.
void paintCrown(QPainter &p, const QRectF &band)
{
    p.setPen(QPen(kGoldDark, 6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(kGold);
    const int towers = 5;
    // Five towers and the four gaps between them make nine equal parts. A band 300 wide gives
    // towers of 33.3, the last one ending flush with the band's right edge.
    const qreal towerWidth = band.width() / (towers * 2 - 1);
    const qreal towerHeight = band.height() * 1.6;
    for (int i = 0; i < towers; ++i) {
        const qreal x = band.left() + i * 2 * towerWidth;
        // The extra 2 units push the tower's foot into the wall band, which is drawn after the
        // towers and hides the seam.
        const QRectF tower(x, band.top() - towerHeight, towerWidth, towerHeight + 2);
        // Each tower with two notches at its top.
        QPainterPath path;
        // A fifth of the width each for three teeth and the two notches between them.
        const qreal notch = towerWidth / 5;
        const qreal depth = towerHeight * 0.18;
        path.moveTo(tower.bottomLeft());
        path.lineTo(tower.topLeft());
        path.lineTo(tower.left() + notch, tower.top());
        path.lineTo(tower.left() + notch, tower.top() + depth);
        path.lineTo(tower.left() + 2 * notch, tower.top() + depth);
        path.lineTo(tower.left() + 2 * notch, tower.top());
        path.lineTo(tower.left() + 3 * notch, tower.top());
        path.lineTo(tower.left() + 3 * notch, tower.top() + depth);
        path.lineTo(tower.left() + 4 * notch, tower.top() + depth);
        path.lineTo(tower.left() + 4 * notch, tower.top());
        path.lineTo(tower.topRight());
        path.lineTo(tower.bottomRight());
        path.closeSubpath();
        p.drawPath(path);
        // A dark arched window.
        p.save();
        // The window's pen and brush are set between save and restore, so the next tower and the
        // band are gold with an outline again.
        p.setPen(Qt::NoPen);
        p.setBrush(kGoldDark);
        const QRectF window(tower.center().x() - towerWidth * 0.16, tower.top() + towerHeight * 0.38,
                            towerWidth * 0.32, towerHeight * 0.42);
        p.drawRoundedRect(window, window.width() / 2, window.width() / 2);
        p.restore();
    }
    p.drawRect(band);
    // Masonry joints on the wall band.
    p.setPen(QPen(kGoldDark, 3));
    p.drawLine(QPointF(band.left(), band.center().y()), QPointF(band.right(), band.center().y()));
    const int bricks = 8;
    for (int i = 1; i < bricks; ++i) {
        const qreal x = band.left() + band.width() * i / bricks;
        // Odd joints lie in the upper course and even ones in the lower, so the bricks are
        // staggered. Eight bricks across 300 units put a joint every 37.5.
        const qreal offset = (i % 2) ? 0 : band.height() / 2;
        p.drawLine(QPointF(x, band.top() + offset), QPointF(x, band.top() + offset + band.height() / 2));
    }
}

// A scroll under the shield with folded ends (no motto: fonts differ between machines).
void paintRibbon(QPainter &p, qreal centreX, qreal top, qreal halfWidth, qreal height)
{
    p.setPen(QPen(kRedDark, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal sag = height * 0.35;
    for (int side : {-1, 1}) {
        // The tail behind the band, notched at its end.
        const qreal inner = centreX + side * (halfWidth - 30);
        const qreal outer = centreX + side * (halfWidth + 80);
        QPainterPath tail;
        tail.moveTo(inner, top + 25);
        tail.lineTo(outer, top + 25);
        tail.lineTo(outer - side * 35, top + 25 + height / 2);
        tail.lineTo(outer, top + 25 + height);
        tail.lineTo(inner, top + 25 + height);
        tail.closeSubpath();
        p.setBrush(kRed.darker(130));
        p.drawPath(tail);
    }
    QPainterPath band;
    band.moveTo(centreX - halfWidth, top);
    // A quadratic curve passes halfway between its chord and its control point, so the control
    // point lies 2 * sag down to make the middle sink by sag. With height 64 that is 44.8 for a
    // dip of 22.4.
    band.quadTo(centreX, top + 2 * sag, centreX + halfWidth, top);
    band.lineTo(centreX + halfWidth, top + height);
    band.quadTo(centreX, top + height + 2 * sag, centreX - halfWidth, top + height);
    band.closeSubpath();
    p.setBrush(kRed);
    p.drawPath(band);
    // A thin gold line along the scroll.
    QPainterPath line;
    line.moveTo(centreX - halfWidth + 20, top + height / 2);
    line.quadTo(centreX, top + height / 2 + 2 * sag, centreX + halfWidth - 20, top + height / 2);
    p.setPen(roundPen(kGold, 4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
}

// Replaces the file's contents. QFile buffers its writes, so an error such as a full disk may only
// show at the flush, which is therefore part of the test. errorMessage is written only on failure
// and must not be null.
bool writeFile(const QString &path, const QByteArray &data, QString *errorMessage)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush()) {
        *errorMessage = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Names the format outright so that it does not depend on the file's suffix. The folder has to
// exist already, which the callers see to with mkpath.
bool writePng(const QImage &image, const QString &path, QString *errorMessage)
{
    if (!image.save(path, "PNG")) {
        *errorMessage = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

} // namespace

QImage backArrow()
{
    QImage image = transparentCanvas(32, 32);
    QPainter p(&image);
    prepare(p);
    p.setPen(roundPen(kToolBarGrey, 3.5));
    // The shaft stops one unit short of the head's tip at x = 6, so its round cap stays behind the
    // point.
    p.drawLine(QPointF(26, 16), QPointF(7, 16));
    p.drawPolyline(QPolygonF({QPointF(15, 7), QPointF(6, 16), QPointF(15, 25)}));
    p.end();
    return finish(image);
}

// All measures are fractions of size, so the symbol keeps its proportions. At 40 pixels the bars
// are 4 thick, run from 8 to 32 and lie at 11.2, 20 and 28.8.
QImage menuSymbol(int size)
{
    QImage image = transparentCanvas(size, size);
    QPainter p(&image);
    prepare(p);
    const qreal s = size;
    p.setPen(roundPen(kToolBarGrey, s * 0.1));
    for (qreal y : {0.28, 0.5, 0.72})
        p.drawLine(QPointF(s * 0.2, s * y), QPointF(s * 0.8, s * y));
    p.end();
    return finish(image);
}

QImage nextArrow()
{
    QImage image = transparentCanvas(32, 32);
    QPainter p(&image);
    prepare(p);
    p.setPen(roundPen(kListGrey, 3.5));
    p.drawPolyline(QPolygonF({QPointF(12, 6), QPointF(22, 16), QPointF(12, 26)}));
    p.end();
    return finish(image);
}

QImage coatOfArms()
{
    QImage image = transparentCanvas(753, 1024);
    QPainter p(&image);
    prepare(p);
    const qreal cx = 753 / 2.0;

    // Laurel branches first, so that the shield lies over their stems.
    paintBranch(p, QPointF(cx - 20, 900), QPointF(70, 880), QPointF(40, 560), QPointF(150, 300));
    // Mirrors the left branch by replacing each x with 753 - x; changing one branch means changing
    // the other to match.
    paintBranch(p, QPointF(cx + 20, 900), QPointF(753 - 70, 880), QPointF(753 - 40, 560), QPointF(753 - 150, 300));

    paintShield(p, QRectF(cx - 185, 250, 370, 560), 22, 8, true);
    paintCrown(p, QRectF(cx - 150, 190, 300, 44));
    // Drawn last so that the ribbon hides the feet of both stems at y = 900: near the centre its
    // band covers about 882 to 946.
    paintRibbon(p, cx, 860, 200, 64);
    p.end();
    return finish(image);
}

QImage windowIcon(int size)
{
    QImage image = transparentCanvas(size, size);
    QPainter p(&image);
    prepare(p);
    // Everything below is laid out on a 256 by 256 grid and scaled to the requested size.
    p.scale(size / 256.0, size / 256.0);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 48, 48);
    // Below 48 pixels the river and the gold line would blur, so they are left out and rim and
    // outline grow thicker. At 16 pixels a rim of 16 units is one whole pixel, where 12 would be
    // only 0.75.
    const bool detailed = size >= 48;
    paintShield(p, QRectF(58, 36, 140, 190), detailed ? 12 : 16, detailed ? 6 : 10, detailed);
    p.end();
    return finish(image);
}

// The sizes that go into the ICO file; 256 is the largest one its directory entries can describe.
QList<int> windowIconSizes()
{
    return {16, 32, 48, 64, 128, 256};
}

bool writeAll(const QString &qmlDir, QString *errorMessage)
{
    const QDir dir(qmlDir);
    if (!dir.mkpath(QStringLiteral("images"))) {
        *errorMessage = QStringLiteral("cannot create %1").arg(dir.filePath(QStringLiteral("images")));
        return false;
    }
    auto at = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };

    QList<QImage> icons;
    for (int size : windowIconSizes())
        icons << windowIcon(size);
    // Encoded before the first file is written, so a failure here leaves the existing images
    // untouched.
    const QByteArray ico = IcoWriter::encode(icons);
    if (ico.isEmpty()) {
        *errorMessage = QStringLiteral("cannot encode the window icon");
        return false;
    }

    // The chain stops at the first file that fails, keeping that file's error message; files
    // written before it stay on disk.
    return writePng(backArrow(), at("images/back@3x.png"), errorMessage)
        && writePng(menuSymbol(32), at("images/menu.png"), errorMessage)
        && writePng(menuSymbol(40), at("images/menu@2x.png"), errorMessage)
        && writePng(menuSymbol(60), at("images/menu@3x.png"), errorMessage)
        && writePng(menuSymbol(80), at("images/menu@4x.png"), errorMessage)
        && writePng(nextArrow(), at("images/next.png"), errorMessage)
        && writePng(coatOfArms(), at("images/brasao_valdera.png"), errorMessage)
        && writeFile(at("ORV_VL.ico"), ico, errorMessage);
}

bool writeThemeIcons(const QString &themeDir, const QString &name, QString *errorMessage)
{
    const QDir dir(themeDir);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // The single arg fills both places of %1, so 48 gives "48x48/apps", the layout of a
        // freedesktop icon theme. The list also has 22 and 24, which windowIconSizes lacks.
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!dir.mkpath(folder)) {
            *errorMessage = QStringLiteral("cannot create %1").arg(dir.filePath(folder));
            return false;
        }
        if (!writePng(windowIcon(size), dir.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png")),
                      errorMessage))
            return false;
    }
    return true;
}

} // namespace Artwork
