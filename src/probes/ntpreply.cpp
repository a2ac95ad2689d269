/*
 * Decodes an SNTP reply on demand: the stored packet stays in network byte order, and each getter
 * picks its bytes by fixed header offset. The packet and the arrival time live in the shared
 * NtpReplyPrivate, so copies are cheap. Delay and offset are worked out from the four timestamps
 * at each call.
 */
#include "probes/ntpreply.h"

#include "probes/ntpreply_p.h"

#include <QtEndian>

#include <cmath>

NtpReply::NtpReply()
    : d(new NtpReplyPrivate)
{
}

NtpReply::NtpReply(NtpReplyPrivate *dd)
    : d(dd)
{
}

// Defaulted here and not in the header, where NtpReplyPrivate is an incomplete type that the
// shared pointer could not copy or delete.
NtpReply::NtpReply(const NtpReply &other) = default;
NtpReply &NtpReply::operator=(const NtpReply &other) = default;
NtpReply::~NtpReply() = default;

NtpReply NtpReply::fromDatagram(const QByteArray &datagram, const QDateTime &destinationTime)
{
    if (datagram.size() < HeaderSize)
        return NtpReply();
    return NtpReply(new NtpReplyPrivate(datagram, destinationTime));
}

quint8 NtpReply::byteAt(int offset) const
{
    return quint8(d->packet.at(offset));
}

quint64 NtpReply::timestampAt(int offset) const
{
    return qFromBigEndian<quint64>(d->packet.constData() + offset);
}

// The first byte packs three fields: 0x24 is leap 0, version 4, mode 4.
int NtpReply::leapIndicator() const { return (byteAt(0) >> 6) & 0x3; }
int NtpReply::versionNumber() const { return (byteAt(0) >> 3) & 0x7; }
int NtpReply::mode() const { return byteAt(0) & 0x7; }
int NtpReply::stratum() const { return byteAt(1); }
// The exponent is a signed byte: 6 means 64 seconds, and 0xEC is -20, about one microsecond.
double NtpReply::pollInterval() const { return std::ldexp(1.0, qint8(byteAt(2))); }
double NtpReply::precision() const { return std::ldexp(1.0, qint8(byteAt(3))); }

QDateTime NtpReply::referenceTime() const { return timestampToDateTime(timestampAt(16)); }
QDateTime NtpReply::originTime() const { return timestampToDateTime(timestampAt(24)); }
QDateTime NtpReply::receiveTime() const { return timestampToDateTime(timestampAt(32)); }
QDateTime NtpReply::transmitTime() const { return timestampToDateTime(timestampAt(40)); }
QDateTime NtpReply::destinationTime() const { return d->destinationTime; }
quint64 NtpReply::originTimestamp() const { return timestampAt(24); }

qint64 NtpReply::roundTripDelay() const
{
    const QDateTime t1 = originTime(), t2 = receiveTime(), t3 = transmitTime(), t4 = destinationTime();
    // Time away less the server's own time: with t1 to t4 at 1000, 1110, 1115 and 1035 ms, 35 - 5
    // = 30 ms. The offset below is then (110 + 80) / 2 = 95 ms, positive when the local clock is
    // behind.
    return t1.msecsTo(t4) - t2.msecsTo(t3);
}

qint64 NtpReply::localClockOffset() const
{
    const QDateTime t1 = originTime(), t2 = receiveTime(), t3 = transmitTime(), t4 = destinationTime();
    // C++ integer division truncates toward zero, as the SNTP formula wants.
    return (t1.msecsTo(t2) + t4.msecsTo(t3)) / 2;
}

bool NtpReply::isNull() const
{
    return d->destinationTime.isNull();
}

QByteArray NtpReply::packet() const
{
    return d->packet;
}

qint64 NtpReply::timestampToMSecsSinceEpoch(quint64 timestamp)
{
    const quint64 seconds = timestamp >> 32;
    const quint64 fraction = timestamp & 0xFFFFFFFFu;
    // The product fits in 64 bits, and 0x80000000 gives 500 ms. Truncation can lose a millisecond
    // against the time sent, so replies are matched on the raw timestamp.
    return qint64(seconds * 1000 + ((fraction * 1000) >> 32)) - NtpEpochOffsetMs;
}

QDateTime NtpReply::timestampToDateTime(quint64 timestamp)
{
    return QDateTime::fromMSecsSinceEpoch(timestampToMSecsSinceEpoch(timestamp));
}
