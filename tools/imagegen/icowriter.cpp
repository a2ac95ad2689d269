/*
 * Packs square images into one icon container in memory. encode() first turns each image into its
 * own byte block, because the directory that precedes the blocks needs their sizes. Images 256
 * wide go through pngEntry(), smaller ones through bitmapEntry(); an empty block from either makes
 * the whole result empty.
 */
#include "icowriter.h"

#include <QBuffer>
#include <QDataStream>
#include <QImage>

namespace IcoWriter {

namespace {

QByteArray bitmapEntry(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // One bit per pixel, padded to whole 32-bit words: width 16 gives 4 bytes, width 48 gives (79
    // / 32) * 4 = 8.
    const int maskStride = ((w + 31) / 32) * 4;

    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    // BITMAPINFOHEADER; the height counts the colour and the mask rows.
    s << quint32(40) << qint32(w) << qint32(2 * h) << quint16(1) << quint16(32) << quint32(0)
      << quint32(w * h * 4 + maskStride * h) << qint32(0) << qint32(0) << quint32(0) << quint32(0);

    // Rows bottom-up; ARGB32 in memory is B, G, R, A on little-endian machines,
    // but write per pixel so that the byte order never depends on the host.
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            s << quint8(qBlue(line[x])) << quint8(qGreen(line[x])) << quint8(qRed(line[x]))
              << quint8(qAlpha(line[x]));
    }
    // The AND mask marks fully transparent pixels for readers that ignore alpha.
    for (int y = h - 1; y >= 0; --y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QByteArray row(maskStride, '\0');
        // The leftmost pixel takes the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        // Padding bits stay 0.
        for (int x = 0; x < w; ++x) {
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row.at(x / 8) | (0x80 >> (x % 8)));
        }
        s.writeRawData(row.constData(), row.size());
    }
    return out;
}

QByteArray pngEntry(const QImage &image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        return QByteArray();
    return out;
}

} // namespace

QByteArray encode(const QList<QImage> &images)
{
    if (images.isEmpty() || images.size() > 0xffff)
        return QByteArray();

    QList<QByteArray> entries;
    for (const QImage &image : images) {
        if (image.isNull() || image.width() != image.height() || image.width() > 256)
            return QByteArray();
        QByteArray data = image.width() == 256 ? pngEntry(image) : bitmapEntry(image);
        if (data.isEmpty())
            return QByteArray();
        entries << data;
    }

    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint16(0) << quint16(1) << quint16(images.size()); // ICONDIR, type 1 = icon

    // Offsets count from the start of the output, past the 6-byte header and 16 bytes per image:
    // with two images the first block starts at 38, and if it holds 1000 bytes the second starts
    // at 1038.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int side = images.at(i).width();
        const quint8 dim = side == 256 ? 0 : quint8(side); // 0 means 256
        s << dim << dim << quint8(0) << quint8(0) << quint16(1) << quint16(32)
          << quint32(entries.at(i).size()) << offset;
        offset += quint32(entries.at(i).size());
    }
    // Must keep the directory's order, or the offsets point at the wrong blocks. Raw writes avoid
    // the length prefix that << puts before a QByteArray.
    for (const QByteArray &entry : qAsConst(entries))
        s.writeRawData(entry.constData(), entry.size());
    return out;
}

} // namespace IcoWriter
