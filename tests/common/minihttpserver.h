#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>

struct SimulatorIdentity;

/// A stand-in web server on loopback: plain HTTP or HTTPS with the test
/// identity's server certificate, one canned answer, and a record of the
/// request heads it received.
class MiniHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Received
    {
        QByteArray head;               ///< request line and headers
        bool clientCertificate = false; ///< whether the client presented one
    };

    explicit MiniHttpServer(QObject *parent = nullptr);

    /// HTTPS from now on, with this identity's certificate and key.
    bool useTls(const SimulatorIdentity &identity);
    void setAnswer(int status, const QByteArray &body) { m_status = status; m_body = body; }
    QList<Received> received() const { return m_received; }
    /// Connections accepted, whether or not a request followed (a failed handshake sends none).
    int connections() const { return m_connections; }

signals:
    void requestReceived();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    bool m_tls = false;
    QByteArray m_certificate;
    QByteArray m_key;
    int m_status = 200;
    QByteArray m_body;
    QList<Received> m_received;
    int m_connections = 0;
};
