/*
 * Sends SNTP requests and receives replies through one UDP socket, bound once in init().
 * sendRequest() builds the datagram and remembers its transmit timestamp; readPendingDatagrams()
 * stamps what arrives with the local time and emits it as an NtpReply. The two are not matched
 * here: a receiver can compare originTimestamp() with lastTransmitTimestamp().
 */
#include "probes/ntpclient.h"

#include "probes/ntpreply_p.h"
#include "probes/probeslog.h"

#include <QDateTime>
#include <QUdpSocket>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcProbes, "orv.probes")

namespace {

// Queued connections need both types registered by name; the static makes it happen once per
// process.
void registerMetaTypes()
{
    static const bool done = [] {
        qRegisterMetaType<NtpReply>();
        qRegisterMetaType<QHostAddress>();
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

NtpClient::NtpClient(QObject *parent)
    : QObject(parent)
{
    init(QHostAddress::Any, 0);
}

NtpClient::NtpClient(const QHostAddress &bindAddress, quint16 bindPort, QObject *parent)
    : QObject(parent)
{
    init(bindAddress, bindPort);
}

void NtpClient::init(const QHostAddress &bindAddress, quint16 bindPort)
{
    registerMetaTypes();
    m_socket = new QUdpSocket(this);
    // A failed bind shows later: sendRequest() then refuses to send.
    m_socket->bind(bindAddress, bindPort);
    connect(m_socket, &QUdpSocket::readyRead, this, &NtpClient::readPendingDatagrams);
}

quint16 NtpClient::localPort() const
{
    return m_socket->localPort();
}

QByteArray NtpClient::requestDatagram(qint64 msecsSinceEpoch)
{
    QByteArray request(RequestSize, '\0');
    request[0] = char(0x23); // LI 0, version 4, mode 3 (client)
    const quint64 ntpMs = quint64(msecsSinceEpoch + NtpReply::NtpEpochOffsetMs);
    const quint32 seconds = quint32(ntpMs / 1000);
    // Milliseconds as a 32-bit binary fraction of a second: 500 gives (500 << 32) / 1000 =
    // 0x80000000. The shift needs 64 bits.
    const quint32 fraction = quint32(((ntpMs % 1000) << 32) / 1000);
    qToBigEndian(seconds, request.data() + 40);
    qToBigEndian(fraction, request.data() + 44);
    return request;
}

bool NtpClient::sendRequest(const QHostAddress &address, quint16 port)
{
    if (m_socket->state() != QAbstractSocket::BoundState)
        return false;
    const QByteArray request = requestDatagram(QDateTime::currentMSecsSinceEpoch());
    if (m_socket->writeDatagram(request, address, port) == -1)
        return false;
    // Taken from the bytes just sent, so it equals bit for bit what a server copies back. A failed
    // send leaves the previous value.
    m_lastTransmitTimestamp = qFromBigEndian<quint64>(request.constData() + 40);
    return true;
}

void NtpClient::readPendingDatagrams()
{
    // Drains the queue, as readyRead is not emitted again while a datagram is left waiting.
    while (m_socket->hasPendingDatagrams()) {
        QByteArray buffer(NtpReplyPrivate::PacketSize, '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 size = m_socket->readDatagram(buffer.data(), buffer.size(), &sender, &senderPort);
        // A failed read counts as an empty datagram. fromDatagram() alone decides
        // what is too short: one rule, which can be tried without a socket.
        buffer.truncate(int(qMax<qint64>(size, 0)));
        // The time of reading serves as the arrival time, so any wait in the socket's queue counts
        // towards the delay.
        const NtpReply reply = NtpReply::fromDatagram(buffer, QDateTime::currentDateTime());
        if (reply.isNull())
            continue;
        emit replyReceived(sender, senderPort, reply);
    }
}
