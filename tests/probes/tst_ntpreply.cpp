/*
 * Checks how NTP packets are built and decoded, without any socket or event-driven waiting. Each
 * table row supplies a datagram, a destination time, the name of one property and the text
 * expected for it. The test turns the datagram into a reply, renders the named property as text
 * through one helper and compares, then repeats the comparison on a copy. Small helpers assemble
 * 48-byte headers and timestamps, so a row can state its input in milliseconds or raw bytes.
 */
#include "probes/ntpclient.h"
#include "probes/ntpreply.h"

#include <QtEndian>
#include <QtTest>

namespace {

// Milliseconds from 1900-01-01 to 1970-01-01: 25567 days of 86400 seconds. In whole seconds this
// is 0x83AA7E80, the value seen in the packet rows below.
constexpr qint64 kEpochOffsetMs = 2208988800000LL;

// The NTP timestamp that decodes to exactly this Unix time (fraction rounded up).
quint64 ntpTimestamp(qint64 unixMs)
{
    // The sum must not be negative, so times before 1900 cannot be expressed.
    const quint64 ntpMs = quint64(unixMs + kEpochOffsetMs);
    // Adding 999 before dividing rounds up, because decoding truncates. For 1 ms this gives
    // 0x418938, which decodes to 1 ms, whereas the truncated 0x418937 decodes to 0 ms. Even 999 ms
    // stays below 2^32, so the fraction never spills into the seconds.
    const quint64 fraction = (((ntpMs % 1000) << 32) + 999) / 1000;
    return ((ntpMs / 1000) << 32) | fraction;
}

qint64 utcMs(int h, int m, int s, int ms)
{
    // Built in UTC so that the expected values do not depend on the time zone of the machine.
    return QDateTime(QDate(2020, 1, 1), QTime(h, m, s, ms), Qt::UTC).toMSecsSinceEpoch();
}

QByteArray header(quint8 byte0, quint8 stratum, quint8 poll, quint8 precision, quint64 reference,
                  quint64 origin, quint64 receive, quint64 transmit)
{
    // Bytes 4 to 15 are not set by any argument and stay zero.
    QByteArray b(48, '\0');
    b[0] = char(byte0);
    b[1] = char(stratum);
    b[2] = char(poll);
    b[3] = char(precision);
    const quint64 stamps[] = {reference, origin, receive, transmit};
    for (int i = 0; i < 4; ++i) {
        // The wire order is big-endian whatever the host uses. The four stamps land at offsets 16,
        // 24, 32 and 40.
        const quint64 big = qToBigEndian(stamps[i]);
        b.replace(16 + 8 * i, 8, reinterpret_cast<const char *>(&big), 8);
    }
    return b;
}

QByteArray zeros(int n) { return QByteArray(n, '\0'); }

QString utcText(const QDateTime &t)
{
    // An invalid time becomes an empty string, which is what the row for a missing destination
    // time expects.
    return t.isValid() ? t.toUTC().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) : QString();
}

QString field(const NtpReply &r, const QByteArray &datagram, const QString &name)
{
    if (name == QLatin1String("null"))
        return r.isNull() ? QStringLiteral("true") : QStringLiteral("false");
    if (name == QLatin1String("packet"))
        return QString::fromLatin1(r.packet().toHex());
    // Measured on the datagram itself, since packet() is padded to 68 bytes and would hide the
    // length of a request.
    if (name == QLatin1String("datagramSize"))
        return QString::number(datagram.size());
    // Seventeen significant digits show a double without loss, and the 'g' format drops trailing
    // zeros, so 2^-6 prints as 0.015625.
    if (name == QLatin1String("header"))
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(r.leapIndicator()).arg(r.versionNumber()).arg(r.mode()).arg(r.stratum())
            .arg(r.pollInterval(), 0, 'g', 17).arg(r.precision(), 0, 'g', 17);
    if (name == QLatin1String("timestamps"))
        return QStringList{utcText(r.referenceTime()), utcText(r.originTime()), utcText(r.receiveTime()),
                           utcText(r.transmitTime())}.join(QLatin1Char('|'));
    if (name == QLatin1String("destination"))
        return utcText(r.destinationTime());
    if (name == QLatin1String("delay"))
        return QString::number(r.roundTripDelay());
    if (name == QLatin1String("offset"))
        return QString::number(r.localClockOffset());
    // A misspelt property name in a row aborts the run instead of being compared as an empty
    // string.
    qFatal("unknown field");
    return {};
}

} // namespace

class tst_NtpReply : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
};

void tst_NtpReply::decode_data()
{
    QTest::addColumn<QByteArray>("datagram");     // null: a default-constructed reply
    QTest::addColumn<QDateTime>("destination");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Shared by the rows whose checked property does not depend on the destination time.
    const QDateTime now = QDateTime::currentDateTime();
    auto hex = [](const char *h) { return QString::fromLatin1(h); };
    const QString epoch1900 = QStringLiteral("1900-01-01 00:00:00.000");

    // Requests: 48 bytes, 0x23, zeros, the transmit timestamp from integer arithmetic.
    QTest::newRow("request size") << NtpClient::requestDatagram(0) << now << "datagramSize" << "48";
    QTest::newRow("request at 0 ms")
        << NtpClient::requestDatagram(0) << now << "packet"
        << QString(hex("23") + QString::fromLatin1(zeros(39).toHex()) + hex("83aa7e8000000000")
                   + QString::fromLatin1(zeros(20).toHex()));
    // Half a second is half of 2^32, hence the fraction 80000000.
    QTest::newRow("request, 500 ms remainder")
        << NtpClient::requestDatagram(500) << now << "packet"
        << QString(hex("23") + QString::fromLatin1(zeros(39).toHex()) + hex("83aa7e8080000000")
                   + QString::fromLatin1(zeros(20).toHex()));
    // 2^32 / 1000 is 4294967.296, and the request truncates it to 4294967, or 0x418937. The helper
    // above would round it up instead.
    QTest::newRow("request, 1 ms remainder")
        << NtpClient::requestDatagram(1) << now << "packet"
        << QString(hex("23") + QString::fromLatin1(zeros(39).toHex()) + hex("83aa7e8000418937")
                   + QString::fromLatin1(zeros(20).toHex()));

    // Datagram sizes: under a header is dropped; the record keeps 68 bytes, zero-filled.
    QTest::newRow("47 bytes") << QByteArray(47, '\x11') << now << "null" << "true";
    QTest::newRow("48 bytes, not null") << QByteArray(48, '\xab') << now << "null" << "false";
    QTest::newRow("48 bytes, zero authenticator")
        << QByteArray(48, '\xab') << now << "packet"
        << QString::fromLatin1(QByteArray(QByteArray(48, '\xab') + zeros(20)).toHex());
    QByteArray hundred(100, '\0');
    for (int i = 0; i < hundred.size(); ++i)
        hundred[i] = char(i + 1);
    QTest::newRow("100 bytes, first 68 kept") << hundred << now << "packet"
                                              << QString::fromLatin1(hundred.left(68).toHex());

    // Header fields: bit fields, unsigned stratum, signed log2 poll and precision.
    QTest::newRow("LI 3 VN 4 mode 4, stratum 255, poll -6, precision -20")
        << header(0xE4, 0xFF, 0xFA, 0xEC, 0, 0, 0, 0) << now << "header"
        << "3 4 4 255 0.015625 9.5367431640625e-07";
    QTest::newRow("LI 0 VN 3 mode 5, poll 10, precision 0")
        << header(0x1D, 2, 10, 0, 0, 0, 0, 0) << now << "header" << "0 3 5 2 1024 1";

    // Timestamps: era 0 from 1900, fraction truncated to milliseconds.
    QTest::newRow("all-zero timestamps")
        << header(0x24, 1, 0, 0, 0, 0, 0, 0) << now << "timestamps"
        << QStringList{epoch1900, epoch1900, epoch1900, epoch1900}.join(QLatin1Char('|'));
    // Four different stamps reveal any swapped offsets. The third, 0x418937, lies just under 1 ms
    // and so truncates to .000; the last has the largest seconds value that 32 bits hold.
    QTest::newRow("fraction 0xFFFFFFFF adds 999 ms, each field at its offset")
        << header(0x24, 1, 0, 0, 0xFFFFFFFFull, 0x83AA7E8080000000ull, 0x83AA7E8000418937ull,
                  0xFFFFFFFF00000000ull)
        << now << "timestamps"
        << "1900-01-01 00:00:00.999|1970-01-01 00:00:00.500|1970-01-01 00:00:00.000|2036-02-07 06:28:15.000";

    // RFC 4330 delay and offset; the offset's halving truncates toward zero.
    QTest::newRow("delay 200 ms")
        << header(0x24, 1, 0, 0, 0, ntpTimestamp(utcMs(10, 0, 0, 0)), ntpTimestamp(utcMs(10, 0, 0, 600)),
                  ntpTimestamp(utcMs(10, 0, 0, 601)))
        << QDateTime::fromMSecsSinceEpoch(utcMs(10, 0, 0, 201)) << "delay" << "200";
    // Half the sum of (600 - 0) and (601 - 201) is 500.
    QTest::newRow("offset 500 ms")
        << header(0x24, 1, 0, 0, 0, ntpTimestamp(utcMs(10, 0, 0, 0)), ntpTimestamp(utcMs(10, 0, 0, 600)),
                  ntpTimestamp(utcMs(10, 0, 0, 601)))
        << QDateTime::fromMSecsSinceEpoch(utcMs(10, 0, 0, 201)) << "offset" << "500";
    // The differences are -2 and -1, and -3 / 2 gives -1 in integer division. An arithmetic shift
    // would give -2, so the two are not interchangeable here.
    QTest::newRow("offset of -3 ms halves to -1 ms")
        << header(0x24, 1, 0, 0, 0, ntpTimestamp(utcMs(10, 0, 0, 0)), ntpTimestamp(utcMs(9, 59, 59, 998)),
                  ntpTimestamp(utcMs(9, 59, 59, 999)))
        << QDateTime::fromMSecsSinceEpoch(utcMs(10, 0, 0, 0)) << "offset" << "-1";
    QTest::newRow("destination time kept")
        << QByteArray(48, '\0') << QDateTime::fromMSecsSinceEpoch(utcMs(10, 0, 0, 201)) << "destination"
        << "2020-01-01 10:00:00.201";

    // The default-constructed reply.
    QTest::newRow("default: null") << QByteArray() << QDateTime() << "null" << "true";
    // Poll and precision read 1 rather than 0 because a zero exponent means 2^0.
    QTest::newRow("default: header") << QByteArray() << QDateTime() << "header" << "0 0 0 0 1 1";
    QTest::newRow("default: timestamps")
        << QByteArray() << QDateTime() << "timestamps"
        << QStringList{epoch1900, epoch1900, epoch1900, epoch1900}.join(QLatin1Char('|'));
    QTest::newRow("default: no destination time") << QByteArray() << QDateTime() << "destination" << "";
}

void tst_NtpReply::decode()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QDateTime, destination);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    // Only a null QByteArray selects the default constructor; a datagram that is merely too short
    // still goes through fromDatagram().
    const NtpReply reply = datagram.isNull() ? NtpReply() : NtpReply::fromDatagram(datagram, destination);
    // The fetched column named field hides the helper of the same name, so the call needs the
    // leading ::.
    QCOMPARE(::field(reply, datagram, field), expected);

    // Copies share the one immutable record.
    const NtpReply copy = reply;
    QCOMPARE(::field(copy, datagram, field), expected);
}

QTEST_GUILESS_MAIN(tst_NtpReply)
#include "tst_ntpreply.moc"
