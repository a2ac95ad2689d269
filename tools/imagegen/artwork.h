#pragma once

#include <QImage>
#include <QList>
#include <QString>

/// The program's pictures, drawn with QPainter from simple shapes (no fonts,
/// so the output is the same on every machine).
namespace Artwork {

QImage backArrow();              ///< 32 x 32, light grey, for the green tool bar
QImage menuSymbol(int size);     ///< three bars, light grey
QImage nextArrow();              ///< 32 x 32, grey, for the light page list
QImage coatOfArms();             ///< 753 x 1024, the emblem of the state of Valdera
QImage windowIcon(int size);     ///< the emblem on a green tile
QList<int> windowIconSizes();    ///< 16, 32, 48, 64, 128, 256

/// Writes every picture under qmlDir (images/*.png and ORV_VL.ico).
/// Returns false and a message on the first file that cannot be written.
bool writeAll(const QString &qmlDir, QString *errorMessage);

/// Writes the window icon as the desktop's icon theme wants it:
/// themeDir/<n>x<n>/apps/<name>.png for every size a menu or launcher asks for.
bool writeThemeIcons(const QString &themeDir, const QString &name, QString *errorMessage);

} // namespace Artwork
