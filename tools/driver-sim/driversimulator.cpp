/*
 * Runs a small HTTPS server that demands a client certificate, reads JSON requests and sends
 * either a normal answer or a configured fault. Bytes from a socket collect in its Connection's
 * buffer, parseRequest cuts whole requests off the front, and handleRequest records each one,
 * announces it and has play act on it. m_connections ties these steps together: a socket missing
 * from that map is finished, and late signals and timers for it do nothing. The busy flag holds
 * back the next request on a connection until send clears it. Signal handlers may call stop(), so
 * the code checks the map again after emitting requestReceived.
 */
#include "driversimulator.h"

#include "fiscalanswers.h"

#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// A client may not make us hold more than this, whatever it sends.
constexpr int kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kMaxBodyBytes = 16 * 1024 * 1024;

// Turns every accepted connection into a server-side TLS socket.
class TlsServer : public QTcpServer
{
public:
    using QTcpServer::QTcpServer;
    void setConfiguration(const QSslConfiguration &configuration) { m_configuration = configuration; }

protected:
    // Runs for each accepted descriptor. The socket gets its TLS settings here, but the handshake
    // waits for onNewConnection, which first connects the handlers that watch it.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        // On failure the socket never enters the pending queue, so it is deleted here and is not
        // counted as a connection.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_configuration);
        addPendingConnection(socket);
    }

private:
    QSslConfiguration m_configuration;
};

// Also supplies the text body when a malformed request is refused. A status not listed, such as
// 418 set by a fault, gets the neutral word "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return QByteArrayLiteral("OK");
    case 400: return QByteArrayLiteral("Bad Request");
    case 401: return QByteArrayLiteral("Unauthorized");
    case 403: return QByteArrayLiteral("Forbidden");
    case 404: return QByteArrayLiteral("Not Found");
    case 405: return QByteArrayLiteral("Method Not Allowed");
    case 408: return QByteArrayLiteral("Request Timeout");
    case 413: return QByteArrayLiteral("Payload Too Large");
    case 431: return QByteArrayLiteral("Request Header Fields Too Large");
    case 500: return QByteArrayLiteral("Internal Server Error");
    case 501: return QByteArrayLiteral("Not Implemented");
    case 502: return QByteArrayLiteral("Bad Gateway");
    case 503: return QByteArrayLiteral("Service Unavailable");
    default: return QByteArrayLiteral("Status");
    }
}

// The length is a parameter of its own, not taken from a body, so that CloseMidBody can announce
// more bytes than it sends. An empty contentType leaves that header out.
QByteArray responseHead(int status, const QByteArray &contentType, qint64 contentLength, bool close)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Server: orv-driver-sim\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += close ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

// Compares whole comma-separated items without regard to case: "Keep-Alive, Upgrade" contains
// "keep-alive", but "not-keep-alive" does not.
bool hasToken(const QByteArray &list, const QByteArray &token)
{
    const QList<QByteArray> items = list.split(',');
    for (const QByteArray &item : items) {
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether the connection ends after the answer to this request.
bool wantsClose(const ReceivedRequest &request)
{
    // The default depends on the version: HTTP/1.0 closes unless keep-alive is asked for, HTTP/1.1
    // stays open unless close is asked for.
    const QByteArray connection = request.header(QByteArrayLiteral("Connection"));
    if (request.version == "HTTP/1.0")
        return !hasToken(connection, QByteArrayLiteral("keep-alive"));
    return hasToken(connection, QByteArrayLiteral("close"));
}

// Incomplete leaves the buffer untouched, so the same bytes are parsed again from the start once
// more have arrived.
enum class Parse { Incomplete, Complete, Bad };

// Takes one complete request off the front of buffer. On Bad, *status says
// why (the connection is then answered and closed, so buffer stays as it is).
Parse parseRequest(QByteArray &buffer, ReceivedRequest *request, int *status)
{
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Without this test a client that never ends its headers would make the buffer grow for
        // good. The later test on headerEnd catches an oversized head that arrives together with
        // its end.
        if (buffer.size() > kMaxHeaderBytes) {
            *status = 431;
            return Parse::Bad;
        }
        return Parse::Incomplete;
    }
    if (headerEnd > kMaxHeaderBytes) {
        *status = 431;
        return Parse::Bad;
    }
    *status = 400;

    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes. A
    // doubled space in the request line gives a fourth, empty part and so a 400.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || requestLine.at(0).isEmpty() || requestLine.at(1).isEmpty())
        return Parse::Bad;
    ReceivedRequest r;
    r.method = requestLine.at(0);
    r.target = requestLine.at(1);
    r.version = requestLine.at(2);
    if (r.version != "HTTP/1.1" && r.version != "HTTP/1.0")
        return Parse::Bad;

    // -1 means no Content-Length seen yet, which keeps it apart from a real 0. Repeating the same
    // length is accepted; two different ones are refused, since the end of the body would be
    // ambiguous.
    qint64 contentLength = -1;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // Refuses a line without a colon (-1) as well as one with an empty name (0).
        if (colon <= 0)
            return Parse::Bad;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        r.headers.append(qMakePair(name, value));
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            if (!ok || length < 0 || (contentLength >= 0 && length != contentLength))
                return Parse::Bad;
            contentLength = length;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // The driver's clients send Content-Length; chunked bodies are not spoken here.
            *status = 501;
            return Parse::Bad;
        }
    }
    // Judged from the announced length, before any waiting for the body, so an oversized request
    // is refused as soon as its head is in. It also keeps the int casts below within range.
    if (contentLength > kMaxBodyBytes) {
        *status = 413;
        return Parse::Bad;
    }
    // The 4 skips the blank line's "\r\n\r\n". With headerEnd at 60 and a Content-Length of 10,
    // the body starts at 64 and the request is complete once the buffer holds 74 bytes.
    const qint64 bodyStart = headerEnd + 4;
    const qint64 length = qMax<qint64>(contentLength, 0);
    if (buffer.size() < bodyStart + length)
        return Parse::Incomplete;

    // A body that is not a JSON object does not make the request Bad: json stays empty and
    // answer() decides, so faults can still be played for it.
    r.body = buffer.mid(int(bodyStart), int(length));
    const QJsonDocument document = QJsonDocument::fromJson(r.body);
    if (document.isObject())
        r.json = document.object();
    // Only this request's bytes go; whatever follows is the start of the next pipelined request.
    buffer.remove(0, int(bodyStart + length));
    *request = r;
    return Parse::Complete;
}

QString readError(const QString &what, const QString &file, const QString &why)
{
    return QStringLiteral("cannot read the %1 %2: %3").arg(what, file, why);
}

} // namespace

// State of one accepted socket. It is held by shared pointer, so a method that has looked it up
// can go on using it after the entry has left m_connections.
struct DriverSimulator::Connection
{
    int id = 0;
    QByteArray buffer;
    bool encrypted = false;
    // Set when a failed handshake is counted, because the error handler and dropConnection can
    // both see the same failure.
    bool failureCounted = false;
    bool busy = false; // an answer is pending; later requests wait in buffer
    QString sslError;
};

// A missing header and one with an empty value both give an empty array; callers that must tell
// them apart have to search headers.
QByteArray ReceivedRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

DriverSimulator::DriverSimulator(QObject *parent)
    : QObject(parent)
{
    // Lets requestReceived carry its argument through queued connections, which need the type
    // registered at run time.
    qRegisterMetaType<ReceivedRequest>();
    m_server = new TlsServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &DriverSimulator::onNewConnection);
}

DriverSimulator::~DriverSimulator()
{
    // Done here because the members, m_connections among them, are destroyed before QObject
    // deletes the child sockets.
    stop();
}

bool DriverSimulator::start(const SimulatorIdentity &identity, quint16 port, const QHostAddress &address)
{
    // A restart drops the old listener and its connections first, so a start that fails leaves the
    // simulator stopped. Faults, recorded requests and counters are kept, and connection numbers
    // go on from the last one.
    stop();
    m_error.clear();

    QFile certificateFile(identity.certificateFile);
    if (!certificateFile.open(QIODevice::ReadOnly)) {
        m_error = readError(QStringLiteral("server certificate"), identity.certificateFile,
                            certificateFile.errorString());
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
    if (chain.isEmpty()) {
        m_error = readError(QStringLiteral("server certificate"), identity.certificateFile,
                            QStringLiteral("no PEM certificate in it"));
        return false;
    }

    QFile keyFile(identity.privateKeyFile);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        m_error = readError(QStringLiteral("server key"), identity.privateKeyFile, keyFile.errorString());
        return false;
    }
    // No passphrase is passed and RSA is fixed, so an encrypted key or one of another algorithm
    // comes back null.
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull()) {
        m_error = readError(QStringLiteral("server key"), identity.privateKeyFile,
                            QStringLiteral("not an unencrypted PEM RSA private key"));
        return false;
    }

    QFile caFile(identity.caCertificatesFile);
    if (!caFile.open(QIODevice::ReadOnly)) {
        m_error = readError(QStringLiteral("CA certificates"), identity.caCertificatesFile,
                            caFile.errorString());
        return false;
    }
    const QList<QSslCertificate> trusted = QSslCertificate::fromData(caFile.readAll(), QSsl::Pem);
    if (trusted.isEmpty()) {
        m_error = readError(QStringLiteral("CA certificates"), identity.caCertificatesFile,
                            QStringLiteral("no PEM certificate in it"));
        return false;
    }

    // The server's own certificate must come first in the file; any others are sent along as its
    // chain.
    m_certificate = chain.first();
    m_key = key;
    m_trusted = trusted;

    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(m_key);
    // Only the configured CA vouches for clients; the system's CAs do not.
    configuration.setCaCertificates(m_trusted);
    // For a server socket Qt's default only asks for a client certificate and goes on without one.
    // VerifyPeer makes a missing or unverifiable certificate fail the handshake.
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Must come before listen(), as each accepted socket takes the configuration the server holds
    // at that moment. The cast holds because the constructor creates m_server as a TlsServer.
    static_cast<TlsServer *>(m_server)->setConfiguration(configuration);

    if (!m_server->listen(address, port)) {
        m_error = QStringLiteral("cannot listen on %1:%2: %3")
                      .arg(address.toString())
                      .arg(port)
                      .arg(m_server->errorString());
        return false;
    }
    return true;
}

// Closes the listener first, then empties the map before any socket is aborted. Code further up
// the call stack and pending delay timers then find their socket missing and give up.
void DriverSimulator::stop()
{
    m_server->close();
    const auto sockets = m_connections.keys();
    m_connections.clear();
    for (QSslSocket *socket : sockets) {
        // abort() can emit disconnected; without this the handlers would run for sockets already
        // being cleaned up here.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // Deferred: stop() may run inside one of this socket's own signals.
        socket->deleteLater();
    }
}

quint16 DriverSimulator::port() const
{
    // After a start with port 0 this is the port the system picked.
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QString DriverSimulator::errorString() const { return m_error; }
// A second fault for the same code replaces the first. It stays in force for later requests until
// it is replaced or clearFaults() is called.
void DriverSimulator::setFault(const QString &code, const SimulatedFault &fault) { m_faults.insert(code, fault); }
void DriverSimulator::clearFaults() { m_faults.clear(); }
QList<ReceivedRequest> DriverSimulator::received() const { return m_received; }
void DriverSimulator::clearReceived() { m_received.clear(); }
// A running total that start() and stop() do not reset; compare it before and after when checking
// a single run.
int DriverSimulator::handshakeFailures() const { return m_handshakeFailures; }
// Counts sockets from the moment they are taken over, so those still in the handshake are
// included.
int DriverSimulator::openConnections() const { return m_connections.size(); }

void DriverSimulator::onNewConnection()
{
    // Drains the queue, since several connections may be waiting by the time this slot runs.
    while (QTcpSocket *pending = m_server->nextPendingConnection()) {
        auto *socket = static_cast<QSslSocket *>(pending); // TlsServer makes nothing else
        socket->setParent(this);
        auto connection = QSharedPointer<Connection>::create();
        connection->id = ++m_connectionsAccepted;
        // Entered before the handlers are connected and the handshake starts, because each handler
        // looks its state up here.
        m_connections.insert(socket, connection);

        connect(socket, &QSslSocket::encrypted, this, [this, socket] {
            if (const auto c = m_connections.value(socket))
                c->encrypted = true;
        });
        // Keeps the first verification error, which tells more about a refused certificate than
        // the socket's general error text that follows. The errors are not ignored, so the
        // handshake still fails.
        connect(socket, qOverload<const QList<QSslError> &>(&QSslSocket::sslErrors), this, [this, socket](const QList<QSslError> &errors) {
            const auto c = m_connections.value(socket);
            if (c && !errors.isEmpty())
                c->sslError = errors.first().errorString();
        });
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { onSocketError(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { dropConnection(socket); });
        // Last on purpose: handlers connected after this could miss signals from the handshake.
        socket->startServerEncryption();
    }
}

void DriverSimulator::onSocketError(QSslSocket *socket)
{
    const auto c = m_connections.value(socket);
    if (!c)
        return;
    // Only errors before encryption is up count as handshake failures; a client that resets the
    // connection later does not.
    if (!c->encrypted && !c->failureCounted) {
        c->failureCounted = true;
        ++m_handshakeFailures;
        const QString reason = c->sslError.isEmpty() ? socket->errorString() : c->sslError;
        // A handler of the signal may stop the simulator and run the event loop, which can delete
        // the socket before emit returns.
        QPointer<QSslSocket> guard(socket);
        emit handshakeFailed(reason);
        if (!guard)
            return;
    }
    // An error may leave the socket unconnected already. If disconnected is signalled as well, the
    // second dropConnection finds no entry and returns.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        dropConnection(socket);
}

void DriverSimulator::dropConnection(QSslSocket *socket)
{
    // take() removes the entry while fetching it, so a repeated call ends at the next test and
    // nothing is counted twice.
    const auto c = m_connections.take(socket);
    if (!c)
        return;
    // Covers a client that hangs up during the handshake without an error having been counted
    // first.
    if (!c->encrypted && !c->failureCounted) {
        c->failureCounted = true;
        ++m_handshakeFailures;
        emit handshakeFailed(c->sslError.isEmpty() ? QStringLiteral("connection closed during the handshake")
                                                   : c->sslError);
    }
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
}

void DriverSimulator::onReadyRead(QSslSocket *socket)
{
    const auto c = m_connections.value(socket);
    if (!c)
        return;
    // Qt's HTTP client leaves Nagle on and writes a request's head and body
    // separately; acknowledging at once keeps each request from waiting out
    // the delayed ACK (about 40 ms). Linux resets the flag, so set it per read.
    const int quickAck = 1;
    ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quickAck, sizeof quickAck);
    c->buffer += socket->readAll();
    processBuffer(socket);
}

void DriverSimulator::processBuffer(QSslSocket *socket)
{
    // One request at a time: pipelined ones wait until the one before is answered.
    for (;;) {
        // Looked up afresh on each turn, because handling a request can end the connection. The
        // missing entry is tested first, so socket is not touched once it has been dropped.
        const auto c = m_connections.value(socket);
        if (!c || c->busy || socket->state() != QAbstractSocket::ConnectedState)
            return;
        ReceivedRequest request;
        int status = 400;
        const Parse parsed = parseRequest(c->buffer, &request, &status);
        if (parsed == Parse::Incomplete)
            return;
        // Set before the request is handled. An answer sent at once on a kept connection clears it
        // and the loop goes on; a delayed, closing or silent one leaves it set and the loop ends.
        c->busy = true;
        if (parsed == Parse::Bad) {
            // After a malformed request there is no telling where the next one begins, so the
            // remaining bytes are dropped and the connection closes.
            c->buffer.clear();
            send(socket, status, QByteArrayLiteral("text/plain; charset=utf-8"),
                 reasonPhrase(status), true);
            return;
        }
        request.connection = c->id;
        handleRequest(socket, request);
    }
}

// A "Code" that is missing or not a string counts as empty and goes to the catch-all entry. With
// no such entry either, value() gives a default fault: kind None, no delay.
SimulatedFault DriverSimulator::faultFor(const ReceivedRequest &request) const
{
    const QString code = request.json.value(QStringLiteral("Code")).toString();
    if (!code.isEmpty() && m_faults.contains(code))
        return m_faults.value(code);
    return m_faults.value(QString());
}

void DriverSimulator::handleRequest(QSslSocket *socket, const ReceivedRequest &request)
{
    // Recorded before any fault is chosen, so received() also lists requests that get no answer.
    // Malformed ones never reach this point.
    m_received.append(request);
    QPointer<QSslSocket> guard(socket);
    emit requestReceived(request);
    if (!guard || !m_connections.contains(socket))
        return; // stopped from a handler

    // Chosen after the signal, so a handler can still set the fault for the very request it was
    // told about. The copy keeps a delayed fault unchanged by later setFault() calls.
    const SimulatedFault fault = faultFor(request);
    if (fault.delayMs <= 0) {
        play(socket, request, fault);
        return;
    }
    // Request and fault are captured by value because the caller's objects are gone when the timer
    // fires. With this as context, the timer is dropped if the simulator is destroyed.
    QTimer::singleShot(fault.delayMs, this, [this, guard, request, fault] {
        // The client may have gone while we waited.
        if (!guard || !m_connections.contains(guard.data()))
            return;
        play(guard.data(), request, fault);
        // The loop in processBuffer ended while this request was pending, so requests that queued
        // up behind it must be started from here.
        if (guard)
            processBuffer(guard.data());
    });
}

void DriverSimulator::play(QSslSocket *socket, const ReceivedRequest &request, const SimulatedFault &fault)
{
    const bool close = wantsClose(request);
    switch (fault.kind) {
    case SimulatedFault::None:
        answer(socket, request);
        break;
    case SimulatedFault::HttpStatus:
        send(socket, fault.httpStatus, QByteArrayLiteral("text/plain; charset=utf-8"), fault.body, close);
        break;
    case SimulatedFault::RawBody:
        send(socket, 200, QByteArrayLiteral("application/json"), fault.body, close);
        break;
    case SimulatedFault::CloseWithoutAnswer:
        // Nothing was written, so the client sees the connection end without a status line. The
        // busy flag stays set and no later request is taken.
        socket->disconnectFromHost();
        break;
    case SimulatedFault::NeverAnswer:
        break; // stays busy: nothing more is answered on this connection
    case SimulatedFault::CloseMidBody: {
        // Half is sent, rounded down: a body of 101 bytes is announced as 101 and 50 go out. A
        // body of one byte sends none of it.
        const QByteArray body = fault.body.isEmpty()
                ? QJsonDocument(FiscalAnswers::answer(request.json)).toJson(QJsonDocument::Compact)
                : fault.body;
        // Written directly, not through send(), which would add the whole body and mark the
        // connection free again.
        socket->write(responseHead(200, QByteArrayLiteral("application/json"), body.size(), false));
        socket->write(body.left(body.size() / 2));
        // Closes only after the bytes already written have gone out, so the client does get the
        // head and the first half.
        socket->disconnectFromHost();
        break;
    }
    }
}

void DriverSimulator::answer(QSslSocket *socket, const ReceivedRequest &request)
{
    const bool close = wantsClose(request);
    const QByteArray text = QByteArrayLiteral("text/plain; charset=utf-8");
    // The tests run from path to method to body, so a GET for another path gets 404, not 405. The
    // target must be exactly "/"; one with a query string gets 404 too.
    if (request.target != "/") {
        send(socket, 404, text, QByteArrayLiteral("The driver service answers at \"/\" only."), close);
    } else if (request.method != "POST") {
        send(socket, 405, text, QByteArrayLiteral("The driver service takes POST requests only."), close);
    } else if (!QJsonDocument::fromJson(request.body).isObject()) {
        // The body is parsed again because request.json is empty both for "{}", which is valid,
        // and for a body that is no object.
        send(socket, 400, text, QByteArrayLiteral("The request body is not a JSON object."), close);
    } else {
        send(socket, 200, QByteArrayLiteral("application/json"),
             QJsonDocument(FiscalAnswers::answer(request.json)).toJson(QJsonDocument::Compact), close);
    }
}

void DriverSimulator::send(QSslSocket *socket, int status, const QByteArray &contentType,
                           const QByteArray &body, bool close)
{
    // Head and body go out in one write, so the body does not wait behind a separately sent head.
    socket->write(responseHead(status, contentType, body.size(), close) + body);
    // disconnectFromHost() lets the written answer drain first. Busy stays set, so requests
    // already in the buffer are not answered on a closing connection.
    if (close) {
        socket->disconnectFromHost();
        return;
    }
    // Frees the connection for the next request, which processBuffer's loop or the delay timer
    // then takes from the buffer.
    if (const auto c = m_connections.value(socket))
        c->busy = false;
}
