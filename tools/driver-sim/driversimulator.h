#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QSharedPointer>
#include <QString>

class QSslSocket;
class QTcpServer;

/// The files the simulator presents and checks.
struct SimulatorIdentity
{
    QString certificateFile;    ///< server certificate (PEM), for 127.0.0.1
    QString privateKeyFile;     ///< its unencrypted key (PEM)
    QString caCertificatesFile; ///< clients must present a certificate chaining to these
};

/// A fault the simulator plays instead of (or before) its normal answer.
struct SimulatedFault
{
    enum Kind {
        None,               ///< answer normally (after delayMs)
        HttpStatus,         ///< answer with httpStatus and body as text/plain
        RawBody,            ///< status 200 with body as given (not JSON, array, empty, zero byte, huge ...)
        CloseWithoutAnswer, ///< read the request, then close the connection
        NeverAnswer,        ///< read the request and keep the connection open, silent
        CloseMidBody,       ///< send headers announcing more body than is sent, then close
    };
    Kind kind = None;
    int delayMs = 0;        ///< wait this long before acting
    int httpStatus = 200;
    QByteArray body;
};

/// One request as the simulator received it.
struct ReceivedRequest
{
    QByteArray method;
    QByteArray target;
    QByteArray version; ///< "HTTP/1.1" or "HTTP/1.0"
    QList<QPair<QByteArray, QByteArray>> headers; ///< names as sent
    QByteArray body;
    QJsonObject json; ///< the body's object; empty when it is not one
    int connection = 0; ///< which connection carried it: 1 for the first accepted, 2 ...

    QByteArray header(const QByteArray &name) const; ///< case-insensitive, first match
};

/// A stand-in for the fiscal-module driver's HTTPS service: TLS with a required
/// client certificate, HTTP/1.1 with keep-alive, JSON POSTs answered like a
/// fiscal module ({"Code": ..., "Payload": "session|code|message|..."}).
class DriverSimulator : public QObject
{
    Q_OBJECT

public:
    explicit DriverSimulator(QObject *parent = nullptr);
    ~DriverSimulator() override;

    /// Listens on address:port (port 0: one the system picks). False with errorString() on failure.
    bool start(const SimulatorIdentity &identity, quint16 port = 0,
               const QHostAddress &address = QHostAddress::LocalHost);
    void stop();
    quint16 port() const;
    QString errorString() const;

    /// Plays a fault for requests whose "Code" is code; an empty code means every request.
    /// A fault for the specific code wins over the catch-all one.
    void setFault(const QString &code, const SimulatedFault &fault);
    void clearFaults();

    QList<ReceivedRequest> received() const;
    void clearReceived();
    int handshakeFailures() const;
    /// Connections open right now (for tests that check nothing is left behind).
    int openConnections() const;

signals:
    void requestReceived(const ReceivedRequest &request);
    void handshakeFailed(const QString &reason);

private:
    // implementation details are the simulator's own
    struct Connection;
    void onNewConnection();
    void onReadyRead(QSslSocket *socket);
    void onSocketError(QSslSocket *socket);
    void processBuffer(QSslSocket *socket);
    void handleRequest(QSslSocket *socket, const ReceivedRequest &request);
    void play(QSslSocket *socket, const ReceivedRequest &request, const SimulatedFault &fault);
    void answer(QSslSocket *socket, const ReceivedRequest &request);
    void send(QSslSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
              bool close);
    void dropConnection(QSslSocket *socket);
    SimulatedFault faultFor(const ReceivedRequest &request) const;

    QTcpServer *m_server = nullptr;
    QString m_error;
    QSslCertificate m_certificate;
    QSslKey m_key;
    QList<QSslCertificate> m_trusted;
    QHash<QString, SimulatedFault> m_faults;
    QList<ReceivedRequest> m_received;
    QHash<QSslSocket *, QSharedPointer<Connection>> m_connections;
    int m_handshakeFailures = 0;
    int m_connectionsAccepted = 0;
};

Q_DECLARE_METATYPE(ReceivedRequest)
