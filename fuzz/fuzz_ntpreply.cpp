// An SNTP datagram of any length through the receive path into an NtpReply,
// and every accessor checked against the wire bytes.
//
// Input: the datagram. Bytes 68..71, which the reply never keeps (the socket
// reads at most 68), shift the destination time by that many seconds (signed)
// from a fixed instant, so delay and offset meet every sign and size.
#include "fuzzcheck.h"
#include "probes/ntpreply.h"

#include <QDateTime>
#include <QtEndian>

#include <cmath>
#include <ctime>
#include <cstddef>
#include <cstdint>

namespace {

constexpr int kPacketSize = 68;

quint64 wireTimestamp(const QByteArray &packet, int offset)
{
    return qFromBigEndian<quint64>(packet.constData() + offset);
}

// The era-0 conversion, written out independently of the class.
qint64 expectedMs(quint64 timestamp)
{
    const quint64 seconds = timestamp >> 32;
    const quint64 fraction = timestamp & 0xFFFFFFFFu;
    return qint64(seconds * 1000 + ((fraction * 1000) >> 32)) - NtpReply::NtpEpochOffsetMs;
}

void checkTime(const QDateTime &time, quint64 timestamp)
{
    // Era 0: 1900-01-01 00:00:00 up to, not including, 2036-02-07 06:28:16 UTC.
    static const qint64 first = QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    static const qint64 end = QDateTime(QDate(2036, 2, 7), QTime(6, 28, 16), Qt::UTC).toMSecsSinceEpoch();
    FUZZ_CHECK(time.isValid());
    const qint64 ms = time.toMSecsSinceEpoch();
    FUZZ_CHECK(ms >= first && ms < end);
    FUZZ_CHECK(ms == expectedMs(timestamp));
    FUZZ_CHECK(NtpReply::timestampToMSecsSinceEpoch(timestamp) == ms);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Replies are local date-times. A zone that changed its offsets often
    // (summer time on and off, a local mean time in 1900) tries those
    // conversions; naming it also spares glibc a look at /etc/localtime on
    // every conversion, which otherwise costs nine tenths of the speed.
    static const bool zoned = [] {
        qputenv("TZ", "America/Sao_Paulo");
        tzset();
        return true;
    }();
    Q_UNUSED(zoned);

    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));

    static const QDateTime base = QDateTime(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC).toLocalTime();
    QDateTime destination = base;
    if (size >= kPacketSize + 4)
        destination = base.addSecs(qFromBigEndian<qint32>(data + kPacketSize));

    const NtpReply reply = NtpReply::fromDatagram(datagram, destination);
    // What the socket hands over: at most 68 bytes of the datagram.
    const NtpReply read = NtpReply::fromDatagram(datagram.left(kPacketSize), destination);

    const bool accepted = datagram.size() >= NtpReply::HeaderSize;
    FUZZ_CHECK(reply.isNull() == !accepted);
    FUZZ_CHECK(read.isNull() == reply.isNull());

    QByteArray expected = accepted ? datagram.left(kPacketSize) : QByteArray();
    expected.append(QByteArray(kPacketSize - expected.size(), '\0'));
    const QByteArray packet = reply.packet();
    FUZZ_CHECK(packet.size() == kPacketSize);
    FUZZ_CHECK(packet == expected);
    FUZZ_CHECK(read.packet() == packet);

    const quint8 b0 = quint8(packet.at(0));
    FUZZ_CHECK(reply.leapIndicator() == (b0 >> 6));
    FUZZ_CHECK(reply.versionNumber() == ((b0 >> 3) & 7));
    FUZZ_CHECK(reply.mode() == (b0 & 7));
    FUZZ_CHECK(reply.stratum() == quint8(packet.at(1)));
    const double poll = reply.pollInterval();
    const double precision = reply.precision();
    FUZZ_CHECK(std::isfinite(poll) && poll > 0 && poll == std::ldexp(1.0, qint8(packet.at(2))));
    FUZZ_CHECK(std::isfinite(precision) && precision > 0 && precision == std::ldexp(1.0, qint8(packet.at(3))));

    const quint64 reference = wireTimestamp(packet, 16), origin = wireTimestamp(packet, 24);
    const quint64 receive = wireTimestamp(packet, 32), transmit = wireTimestamp(packet, 40);
    checkTime(reply.referenceTime(), reference);
    checkTime(reply.originTime(), origin);
    checkTime(reply.receiveTime(), receive);
    checkTime(reply.transmitTime(), transmit);
    FUZZ_CHECK(reply.originTimestamp() == origin);

    const qint64 delay = reply.roundTripDelay();
    const qint64 offset = reply.localClockOffset();
    if (accepted) {
        FUZZ_CHECK(reply.destinationTime() == destination);
        const qint64 t1 = expectedMs(origin), t2 = expectedMs(receive), t3 = expectedMs(transmit);
        const qint64 t4 = destination.toMSecsSinceEpoch();
        FUZZ_CHECK(delay == (t4 - t1) - (t3 - t2));
        FUZZ_CHECK(offset == ((t2 - t1) + (t3 - t4)) / 2);
    } else {
        FUZZ_CHECK(reply.destinationTime().isNull());
        FUZZ_CHECK(b0 == 0 && origin == 0);
    }

    // Copies share one unchanging record.
    NtpReply copy;
    copy = reply;
    const NtpReply second(copy);
    FUZZ_CHECK(second.packet() == packet && second.isNull() == reply.isNull());
    FUZZ_CHECK(second.roundTripDelay() == delay && second.localClockOffset() == offset);
    return 0;
}
