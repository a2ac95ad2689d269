#pragma once

#include <QByteArray>
#include <QList>

class QImage;

/// Writes Windows icon containers. Images up to 128 pixels are stored as
/// 32-bit BGRA bitmaps with an AND mask, 256 as PNG, as Windows itself does.
namespace IcoWriter {

/// The .ico bytes for the given square images (1 to 256 pixels each);
/// empty when an image cannot be stored.
QByteArray encode(const QList<QImage> &images);

} // namespace IcoWriter
