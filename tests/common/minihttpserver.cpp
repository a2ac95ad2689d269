/*
 * Answers one canned HTTP response per connection and keeps what the client sent. A new connection
 * becomes a QSslSocket, in plain HTTP too, so one readyRead handler serves both cases: it gathers
 * bytes until the blank line that ends the head, records the head, writes the answer and closes.
 * The status and body are read when the head is complete, but TLS is decided as the connection
 * arrives, so useTls() has to come before the client connects.
 */
#include "minihttpserver.h"

#include "driversimulator.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>

#include <memory>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Status";
    }
}

} // namespace

MiniHttpServer::MiniHttpServer(QObject *parent)
    : QTcpServer(parent)
{
}

bool MiniHttpServer::useTls(const SimulatorIdentity &identity)
{
    m_certificate = readAll(identity.certificateFile);
    m_key = readAll(identity.privateKeyFile);
    m_tls = true;
    return !m_certificate.isEmpty() && !m_key.isEmpty();
}

void MiniHttpServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    ++m_connections;
    // Shared with the handler below, because a head may arrive in several reads and this function
    // has returned by then.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        if (!buffer->contains("\r\n\r\n"))
            return;
        m_received.append({buffer->left(buffer->indexOf("\r\n\r\n")), !socket->peerCertificate().isNull()});
        buffer->clear();
        socket->write("HTTP/1.1 " + QByteArray::number(m_status) + ' ' + reason(m_status)
                      + "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                      + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        socket->disconnectFromHost();
        emit requestReceived();
    });
    if (m_tls) {
        socket->setLocalCertificate(QSslCertificate(m_certificate));
        socket->setPrivateKey(QSslKey(m_key, QSsl::Rsa));
        // QueryPeer asks for a client certificate but lets the handshake go on without one, so a
        // request without a certificate is still recorded, with clientCertificate false.
        socket->setPeerVerifyMode(QSslSocket::QueryPeer);
        socket->startServerEncryption();
    }
}
