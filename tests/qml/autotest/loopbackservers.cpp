/*
 * Serves canned HTTP answers and SNTP time over the loopback interface. Both servers bind port 0,
 * so the system picks a free port and the caller has to ask for it after listening. The HTTP side
 * wraps each incoming descriptor in its own socket, collects bytes until the headers end, then
 * writes the stored answer and closes; the SNTP side replies to each datagram as it is read. All
 * of this runs from the event loop, so the thread that owns the servers must be spinning one.
 */
#include "loopbackservers.h"

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QSslSocket>
#include <QUdpSocket>
#include <QtEndian>

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QTcpServer(parent)
{
}

void LoopbackHttpServer::setAnswer(int status, const QByteArray &reason, const QByteArray &body)
{
    m_status = status;
    m_reason = reason;
    m_body = body;
}

bool LoopbackHttpServer::useTls(const QString &certificateFile, const QString &privateKeyFile)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
    QFile keyFile(privateKeyFile);
    if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
        return false;
    m_certificate = certificates.first();
    m_key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    return !m_key.isNull();
}

bool LoopbackHttpServer::listenOnLoopback()
{
    return listen(QHostAddress::LocalHost, 0);
}

// Takes the descriptor itself instead of calling the base class, so nextPendingConnection() has
// nothing to return.
void LoopbackHttpServer::incomingConnection(qintptr descriptor)
{
    // Counted before any TLS handshake, so a client that then refuses the certificate raises this
    // count but not m_requests.
    ++m_connections;
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Keyed by pointer: a later socket at the same address must not inherit old bytes.
        m_buffers.remove(socket);
        socket->deleteLater();
    });
    // A client that refuses our certificate just goes away; nothing to answer.
    connect(socket, &QAbstractSocket::errorOccurred, socket, &QAbstractSocket::abort);
    if (!m_certificate.isNull()) {
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->startServerEncryption();
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n"))
        return;
    // Without this, more bytes arriving before the close would find the same header end again and
    // be answered twice.
    buffer.clear();
    ++m_requests;
    const QByteArray answer = "HTTP/1.1 " + QByteArray::number(m_status) + ' ' + m_reason + "\r\n"
                              "Content-Type: text/html\r\n"
                              "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n"
                              "Connection: close\r\n\r\n" + m_body;
    socket->write(answer);
    socket->disconnectFromHost();
}

namespace {

constexpr int kNtpPacketSize = 48;
constexpr quint64 kSecondsFrom1900To1970 = 2208988800ULL;

// NTP's 64-bit time: seconds since 1900 in the high half, binary fraction in the low half. 1500 ms
// gives 2208988801 seconds and (500 << 32) / 1000 = 0x80000000, one half.
quint64 ntpNow()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const quint64 seconds = quint64(ms / 1000) + kSecondsFrom1900To1970;
    const quint64 fraction = (quint64(ms % 1000) << 32) / 1000;
    return (seconds << 32) | fraction;
}

} // namespace

LoopbackNtpServer::LoopbackNtpServer(QObject *parent)
    : QObject(parent)
    , m_socket(new QUdpSocket(this))
{
    connect(m_socket, &QUdpSocket::readyRead, this, &LoopbackNtpServer::onReadyRead);
}

bool LoopbackNtpServer::listenOnLoopback()
{
    return m_socket->bind(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 LoopbackNtpServer::port() const
{
    return m_socket->localPort();
}

void LoopbackNtpServer::onReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram request = m_socket->receiveDatagram();
        const QByteArray in = request.data();
        // Also keeps the read of bytes 40 to 47 below inside the datagram.
        if (in.size() < kNtpPacketSize)
            continue;
        ++m_requests;

        QByteArray out(kNtpPacketSize, '\0');
        uchar *p = reinterpret_cast<uchar *>(out.data());
        p[0] = (0 << 6) | (4 << 3) | 4; // no leap warning, version 4, server mode
        p[1] = 1;                       // stratum: primary reference
        p[2] = 4;
        p[3] = uchar(-20);
        memcpy(p + 12, "LOCL", 4);
        const quint64 now = ntpNow();
        qToBigEndian(now, p + 16);     // reference
        memcpy(p + 24, in.constData() + 40, 8); // originate = client's transmit
        qToBigEndian(now, p + 32);     // receive
        qToBigEndian(now, p + 40);     // transmit
        m_socket->writeDatagram(request.makeReply(out));
    }
}
