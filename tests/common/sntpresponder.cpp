/*
 * Serves SNTP over one UDP socket: each datagram read is stored first and then, unless the mode is
 * Hold, answered from the stored copy. A held request is answered later through its index in the
 * same list, which is only appended to, so an index stays valid.
 */
#include "sntpresponder.h"

#include <QDateTime>
#include <QUdpSocket>
#include <QtEndian>

SntpResponder::SntpResponder(QObject *parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &SntpResponder::onReadyRead);
}

bool SntpResponder::start(const QHostAddress &address, quint16 port)
{
    return m_socket->bind(address, port);
}

quint16 SntpResponder::port() const
{
    return m_socket->localPort();
}

QByteArray SntpResponder::replyTo(const QByteArray &request, bool allZero)
{
    QByteArray reply(48, '\0');
    reply[0] = char(0x24); // LI 0, version 4, mode 4 (server)
    reply[1] = char(1);
    reply[2] = char(6);
    reply[3] = char(0xEC);
    if (allZero)
        return reply;
    const quint64 ms = quint64(QDateTime::currentMSecsSinceEpoch() + 2208988800000LL);
    // NTP keeps seconds in the upper 32 bits and a binary fraction in the lower 32. A remainder of
    // 500 ms gives (500 << 32) / 1000 = 0x80000000, half a second.
    const quint64 now = ((ms / 1000) << 32) | (((ms % 1000) << 32) / 1000);
    const quint64 big = qToBigEndian(now);
    const QByteArray stamp(reinterpret_cast<const char *>(&big), 8);
    reply.replace(16, 8, stamp);
    // A request shorter than 48 bytes yields fewer than 8 here; the zero padding keeps the reply
    // at 48 bytes.
    reply.replace(24, 8, request.mid(40, 8).leftJustified(8, '\0'));
    reply.replace(32, 8, stamp);
    reply.replace(40, 8, stamp);
    return reply;
}

void SntpResponder::answer(int index, bool allZero)
{
    const Request &r = m_requests.at(index);
    m_socket->writeDatagram(replyTo(r.bytes, allZero), r.from, r.port);
}

void SntpResponder::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        Request r;
        // The size is -1 when no datagram can be sized, and resize() must not get that.
        r.bytes.resize(int(qMax<qint64>(m_socket->pendingDatagramSize(), 0)));
        const qint64 n = m_socket->readDatagram(r.bytes.data(), r.bytes.size(), &r.from, &r.port);
        if (n < 0)
            continue;
        r.bytes.resize(int(n));
        m_requests.append(r);
        if (m_mode != Hold)
            answer(m_requests.size() - 1, m_mode == AnswerAllZero);
        emit requestReceived();
    }
}
