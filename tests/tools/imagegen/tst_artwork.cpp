/*
 * Checks the bundled pictures in three ways: as decoded images with given sizes, depth and
 * transparency, as raw ICO directory bytes, and pixel by pixel against a fresh run of
 * Artwork::writeAll. A last test feeds IcoWriter images it must refuse, then reads an accepted
 * icon back through Qt. The readAll helper turns a device into a list of images, for the generator
 * comparison as well as the round trip.
 */
#include "artwork.h"
#include "icowriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

// The pictures in the resource bundle: sizes and formats the window and the
// pages rely on, and that they are what the generator draws today.
class tst_Artwork : public QObject
{
    Q_OBJECT

private slots:
    void bundleImages_data();
    void bundleImages();
    void windowIcon();
    void icoEntriesAre32Bit();
    void generatorMatchesBundle_data();
    void generatorMatchesBundle();
    void icoWriterRejectsWhatItCannotStore();

private:
    static QList<QImage> readAll(QIODevice *device);
};

// Expects a device already open for reading. It stops at the first image that cannot be reached or
// decoded and returns those before it, so callers must check the list's size to notice a failure.
QList<QImage> tst_Artwork::readAll(QIODevice *device)
{
    QImageReader reader(device);
    QList<QImage> images;
    // Single-image formats may answer 0 here.
    const int count = qMax(1, reader.imageCount());
    for (int i = 0; i < count; ++i) {
        // The first image is read without a jump, because handlers for single-image formats such
        // as PNG do not support jumpToImage and would return false.
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (image.isNull())
            break;
        images << image;
    }
    return images;
}

void tst_Artwork::bundleImages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("side");
    // Width and height are separate columns because the emblem, 753 by 1024, is not square.
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("grey");

    // tool bar and list symbols: square, grey with alpha
    QTest::newRow("back") << QStringLiteral(":/images/back@3x.png") << 32 << 32 << true;
    QTest::newRow("menu") << QStringLiteral(":/images/menu.png") << 32 << 32 << true;
    QTest::newRow("menu@2x") << QStringLiteral(":/images/menu@2x.png") << 40 << 40 << true;
    QTest::newRow("menu@3x") << QStringLiteral(":/images/menu@3x.png") << 60 << 60 << true;
    QTest::newRow("menu@4x") << QStringLiteral(":/images/menu@4x.png") << 80 << 80 << true;
    QTest::newRow("next") << QStringLiteral(":/images/next.png") << 32 << 32 << true;
    // the emblem: coloured RGBA
    QTest::newRow("emblem") << QStringLiteral(":/images/brasao_valdera.png") << 753 << 1024 << false;
}

void tst_Artwork::bundleImages()
{
    QFETCH(QString, path);
    QFETCH(int, side);
    QFETCH(int, height);
    QFETCH(bool, grey);

    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    // size() is asked before read(), so it reports what the file header declares and not the
    // decoded image.
    QCOMPARE(reader.size(), QSize(side, height));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.depth(), 32);

    // Brings the image to one known layout with colours not multiplied by alpha, so the channel
    // comparison below works on plain values.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(argb.pixel(0, 0)), 0); // transparent background
    int opaque = 0;
    bool allGrey = true;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb p = argb.pixel(x, y);
            // Fully transparent pixels are skipped, as their colour is invisible and could spoil
            // the grey test. Partly transparent ones count as drawn.
            if (qAlpha(p) == 0)
                continue;
            ++opaque;
            allGrey = allGrey && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p);
        }
    }
    // More than a fiftieth of the area must be drawn, which catches an empty picture: for 32 by 32
    // pixels, 1024 / 50 is 20, so at least 21 are needed.
    QVERIFY(opaque > argb.width() * argb.height() / 50);
    // Works in both directions: a grey symbol may hold no coloured pixel, and the emblem must hold
    // at least one.
    QCOMPARE(allGrey, grey);
}

void tst_Artwork::windowIcon()
{
    QImageReader reader(QStringLiteral(":/ORV_VL.ico"));
    QCOMPARE(reader.format(), QByteArray("ico"));
    QCOMPARE(reader.imageCount(), 6);

    QList<int> sides;
    for (int i = 0; i < 6; ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.width(), image.height());
        QCOMPARE(image.depth(), 32);
        QVERIFY(image.hasAlphaChannel());
        // rounded corners are transparent, the middle is drawn
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 255);
        sides << image.width();
    }
    // The list comparison fixes the order of the images in the file too, smallest first.
    QCOMPARE(sides, QList<int>({16, 32, 48, 64, 128, 256}));
}

// The directory itself: every entry declares one plane of 32 bits per pixel,
// and the bitmap entries carry a 32-bit header with a doubled height (the mask).
void tst_Artwork::icoEntriesAre32Bit()
{
    QFile file(QStringLiteral(":/ORV_VL.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    // Both helpers read at a byte offset without a bounds check, so the size check below has to
    // precede their use. Reading from a char pointer needs no alignment.
    const auto u16 = [&ico](int at) { return qFromLittleEndian<quint16>(ico.constData() + at); };
    const auto u32 = [&ico](int at) { return qFromLittleEndian<quint32>(ico.constData() + at); };
    // A 6-byte header and six 16-byte entries take 102 bytes, and image data must follow them.
    QVERIFY(ico.size() > 6 + 6 * 16);
    QCOMPARE(u16(0), quint16(0));
    QCOMPARE(u16(2), quint16(1));
    QCOMPARE(u16(4), quint16(6));
    for (int i = 0; i < 6; ++i) {
        const int entry = 6 + 16 * i;
        // The side is stored in one byte, which cannot hold 256, so the format writes 0 for it.
        const int side = quint8(ico.at(entry)) == 0 ? 256 : quint8(ico.at(entry));
        QCOMPARE(u16(entry + 4), quint16(1));
        QCOMPARE(u16(entry + 6), quint16(32));
        const quint32 size = u32(entry + 8);
        const quint32 offset = u32(entry + 12);
        // Checked before mid(), which would quietly return fewer bytes for a range running past
        // the end of the file.
        QVERIFY(offset + size <= quint32(ico.size()));
        const QByteArray data = ico.mid(int(offset), int(size));
        if (data.startsWith("\x89PNG")) {
            const QImage png = QImage::fromData(data, "PNG");
            QCOMPARE(png.size(), QSize(side, side));
            QVERIFY(png.hasAlphaChannel());
        } else {
            QCOMPARE(qFromLittleEndian<quint32>(data.constData()), quint32(40));
            QCOMPARE(qFromLittleEndian<qint32>(data.constData() + 4), side);
            // The stored height counts the colour rows and the mask rows together, so the 48-pixel
            // image declares 96.
            QCOMPARE(qFromLittleEndian<qint32>(data.constData() + 8), 2 * side);
            QCOMPARE(qFromLittleEndian<quint16>(data.constData() + 14), quint16(32));
        }
    }
}

void tst_Artwork::generatorMatchesBundle_data()
{
    QTest::addColumn<QString>("file");
    // The names are relative paths that must hold both under the generator's output directory and
    // under the resource root.
    for (const char *name : {"images/back@3x.png", "images/menu.png", "images/menu@2x.png", "images/menu@3x.png",
                             "images/menu@4x.png", "images/next.png", "images/brasao_valdera.png", "ORV_VL.ico"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The committed pictures are the generator's current output.
void tst_Artwork::generatorMatchesBundle()
{
    QFETCH(QString, file);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString message;
    // Each row draws the complete set anew into its own temporary directory, which is removed when
    // dir goes out of scope.
    QVERIFY2(Artwork::writeAll(dir.path(), &message), qPrintable(message));

    QFile generated(dir.filePath(file));
    QFile bundled(QStringLiteral(":/") + file);
    QVERIFY(generated.open(QIODevice::ReadOnly));
    QVERIFY(bundled.open(QIODevice::ReadOnly));
    const QList<QImage> fresh = readAll(&generated);
    const QList<QImage> committed = readAll(&bundled);
    // Two empty lists would have equal sizes and skip the loop, so unreadable files would pass
    // without this check.
    QVERIFY(!fresh.isEmpty());
    QCOMPARE(fresh.size(), committed.size());
    for (int i = 0; i < fresh.size(); ++i) {
        // Compares decoded pixels and not file bytes, so a different PNG compression does not
        // matter. Both sides are converted first because QImage treats images of different formats
        // as unequal.
        QVERIFY2(fresh.at(i).convertToFormat(QImage::Format_ARGB32)
                     == committed.at(i).convertToFormat(QImage::Format_ARGB32),
                 "the committed picture differs from the generator's; run orv-imagegen <source>/qml");
    }
}

void tst_Artwork::icoWriterRejectsWhatItCannotStore()
{
    QImage square(16, 16, QImage::Format_ARGB32);
    square.fill(Qt::red);
    // An empty list, a null image, a non-square image and a side above 256 each make encode return
    // an empty array.
    QVERIFY(IcoWriter::encode({}).isEmpty());
    QVERIFY(IcoWriter::encode({QImage()}).isEmpty());
    QVERIFY(IcoWriter::encode({QImage(16, 8, QImage::Format_ARGB32)}).isEmpty());
    QVERIFY(IcoWriter::encode({QImage(512, 512, QImage::Format_ARGB32)}).isEmpty());

    // an odd size needs a padded mask row; the reader gets the pixels back
    QImage odd(5, 5, QImage::Format_ARGB32);
    odd.fill(Qt::transparent);
    odd.setPixel(2, 2, qRgba(10, 20, 30, 255));
    QByteArray bytes = IcoWriter::encode({square, odd});
    // QBuffer works on the given array without owning it, so bytes has to stay alive and unchanged
    // until readAll is done.
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QList<QImage> back = readAll(&buffer);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back.at(0).pixel(3, 3), qRgba(255, 0, 0, 255));
    QCOMPARE(back.at(1).size(), QSize(5, 5));
    QCOMPARE(back.at(1).pixel(2, 2), qRgba(10, 20, 30, 255));
    // The corner must come back transparent while the centre is opaque, so the alpha of single
    // pixels survives the round trip.
    QCOMPARE(qAlpha(back.at(1).pixel(0, 0)), 0);
}

// QImage and its readers need no GUI application, so a QCoreApplication without a display is
// enough.
QTEST_GUILESS_MAIN(tst_Artwork)

#include "tst_artwork.moc"
