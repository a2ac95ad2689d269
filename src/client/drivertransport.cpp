// QSslSocket::addCaCertificates(), deprecated in Qt 5.15, is the one way there
// to add CAs while the system's stay looked up on demand (see newConnection):
// this file alone keeps the API deprecated in 5.15 visible.
#ifdef QT_DISABLE_DEPRECATED_BEFORE
#undef QT_DISABLE_DEPRECATED_BEFORE
#endif
#define QT_DISABLE_DEPRECATED_BEFORE 0x050E00

#include "client/drivertransport.h"

#include "client/clientlog.h"
#include "client/httpresponseparser.h"

#include <QLocale>
#include <QNetworkReply>
#include <QSslSocket>

#include <memory>

namespace {

const char kTooLarge[] = "A resposta do driver excedeu o limite de 32 MiB";
const char kGivenUp[] = "Comando abandonado: o driver não respondeu e outro comando precisou da conexão";

// What Qt's HTTP client sent unasked: a driver may have come to rely on it.
QByteArray acceptLanguage()
{
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C"))
        return QByteArrayLiteral("en,*");
    if (locale.startsWith(QLatin1String("en-")))
        return locale.toLatin1() + ",*";
    return locale.toLatin1() + ",en,*";
}

// The error Qt's network layer gave an answer with an HTTP error status.
QNetworkReply::NetworkError errorForStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

DriverReply failure(QNetworkReply::NetworkError error, const QString &text, const QByteArray &body = QByteArray())
{
    return DriverReply{int(error), text, body, {}};
}

} // namespace

class DriverTransport::Connection : public QObject
{
public:
    explicit Connection(QObject *parent)
        : QObject(parent)
        , socket(new QSslSocket(this))
    {
    }

    QSslSocket *socket;
    bool encrypted = false;
    int answered = 0;        // requests answered on this connection
    // the request on the connection, if any
    bool busy = false;
    bool written = false;
    int session = 0;
    QByteArray wire;         // kept until the answer starts, for one resend on a stale connection
    bool resent = false;
    bool timedOut = false;
    quint64 order = 0;       // when the request was sent: the oldest is given up first
    QList<QSslError> sslErrors; // why the driver's certificate was not accepted
    std::unique_ptr<HttpResponseParser> parser;
};

DriverTransport::DriverTransport(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<DriverReply>();
}

DriverTransport::~DriverTransport()
{
    for (Connection *c : qAsConst(m_connections)) {
        c->socket->disconnect(c);
        c->socket->abort();
    }
}

void DriverTransport::setUrl(const QUrl &url)
{
    m_url = url;
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (url.port(443) != 443)
        host += ':' + QByteArray::number(url.port());
    m_headStart = "POST / HTTP/1.1\r\nHost: " + host + "\r\nContent-Type: application/json\r\nContent-Length: ";
    m_headEnd = "\r\nConnection: Keep-Alive\r\nAccept-Encoding: gzip, deflate\r\nAccept-Language: " + acceptLanguage()
                + "\r\nUser-Agent: Mozilla/5.0\r\n\r\n";
}

void DriverTransport::setTls(const QSslConfiguration &configuration, const QList<QSslCertificate> &extraCaCertificates)
{
    m_tls = configuration;
    m_extraCaCertificates = extraCaCertificates;
}

void DriverTransport::post(int session, const QByteArray &body)
{
    int waiting = 0;
    for (const Connection *c : qAsConst(m_connections))
        waiting += c->busy ? 1 : 0;
    for (; waiting > kKeptWaiting; --waiting)
        giveUpOldestWaiting();

    Connection *c = idleConnection();
    if (!c)
        c = newConnection();
    c->busy = true;
    c->written = false;
    c->session = session;
    c->resent = false;
    c->timedOut = false;
    c->order = ++m_sent;
    c->wire = m_headStart + QByteArray::number(body.size()) + m_headEnd + body;
    c->parser = std::make_unique<HttpResponseParser>(m_replyLimit);
    if (c->encrypted)
        send(c);
}

void DriverTransport::markTimedOut(int session)
{
    for (Connection *c : qAsConst(m_connections)) {
        if (c->busy && c->session == session)
            c->timedOut = true;
    }
}

DriverTransport::Connection *DriverTransport::idleConnection() const
{
    // the most recently used first: the least likely to have been closed by the driver
    for (auto it = m_connections.crbegin(); it != m_connections.crend(); ++it) {
        Connection *c = *it;
        if (!c->busy && c->encrypted && c->socket->state() == QAbstractSocket::ConnectedState)
            return c;
    }
    return nullptr;
}

DriverTransport::Connection *DriverTransport::newConnection()
{
    auto *c = new Connection(this);
    QSslSocket *socket = c->socket;
    if (m_tls)
        socket->setSslConfiguration(*m_tls);
    if (!m_extraCaCertificates.isEmpty()) {
        // Added to the socket rather than to the configuration: that way the
        // system's CAs stay looked up on demand instead of all read at start.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        socket->addCaCertificates(m_extraCaCertificates);
        QT_WARNING_POP
#else
        // Qt 6 adds them only to the configuration, which then stops loading
        // the system's CAs on demand: those are read once and added as well.
        static const QList<QSslCertificate> systemCas = QSslConfiguration::systemCaCertificates();
        QSslConfiguration configuration = socket->sslConfiguration();
        configuration.addCaCertificates(systemCas + m_extraCaCertificates);
        socket->setSslConfiguration(configuration);
#endif
    }
    connect(socket, &QSslSocket::connected, c, [socket] {
        // a request goes out the moment it is written, not after an ACK
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    });
    connect(socket, &QSslSocket::encrypted, c, [this, c] { onEncrypted(c); });
    connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), c,
            [c](const QList<QSslError> &errors) {
                c->sslErrors = errors;
                for (const QSslError &e : errors)
                    qCWarning(lcClient).noquote() << "driver certificate not accepted:" << e.errorString();
            });
    connect(socket, &QSslSocket::readyRead, c, [this, c] { onReadyRead(c); });
    connect(socket, &QAbstractSocket::errorOccurred, c, [this, c] { onClosed(c); });
    connect(socket, &QAbstractSocket::disconnected, c, [this, c] { onClosed(c); });
    m_connections.append(c);
    socket->connectToHostEncrypted(m_url.host(), quint16(m_url.port(443)));
    return c;
}

void DriverTransport::send(Connection *c)
{
    c->written = true;
    // head and body in one write: one TLS record, one segment
    c->socket->write(c->wire);
    c->socket->flush();
    if (c->answered == 0)
        c->wire.clear(); // a fresh connection is never resent on
}

void DriverTransport::onEncrypted(Connection *c)
{
    c->encrypted = true;
    if (c->busy && !c->written)
        send(c);
}

void DriverTransport::onReadyRead(Connection *c)
{
    const QByteArray data = c->socket->readAll();
    if (!c->busy) {
        remove(c); // a server that talks out of turn is not trusted with the next request
        return;
    }
    HttpResponseParser &parser = *c->parser;
    const qint64 used = parser.feed(data);
    if (parser.hasStarted())
        c->wire.clear();
    if (parser.isDone()) {
        // bytes past the answer mean the two sides no longer agree where answers end
        const bool keep = parser.keepsConnection() && used == data.size();
        finish(c, statusOutcome(c, parser.takeBody()), keep);
    } else if (parser.isFailed()) {
        finish(c, parseFailure(c), false);
    }
}

void DriverTransport::onClosed(Connection *c)
{
    if (!m_connections.contains(c))
        return;
    if (c->busy && c->socket->bytesAvailable() > 0) {
        onReadyRead(c);
        if (!m_connections.contains(c))
            return;
    }
    if (!c->busy) {
        remove(c);
        return;
    }
    HttpResponseParser &parser = *c->parser;
    const QAbstractSocket::SocketError error = c->socket->error();
    const bool closedByPeer = error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError;
    if (closedByPeer) {
        parser.finish();
        if (parser.isDone()) {
            finish(c, statusOutcome(c, parser.takeBody()), false);
            return;
        }
        // A kept-alive connection the driver closed just as we wrote: the
        // request never reached it, so it goes once more on a new connection.
        if (c->answered > 0 && c->written && !parser.hasStarted() && !c->resent && !c->wire.isEmpty()) {
            Connection *fresh = newConnection();
            fresh->busy = true;
            fresh->session = c->session;
            fresh->resent = true;
            fresh->timedOut = c->timedOut;
            fresh->order = c->order;
            fresh->wire = std::move(c->wire);
            fresh->parser = std::make_unique<HttpResponseParser>(m_replyLimit);
            c->busy = false;
            remove(c);
            return;
        }
    }
    finish(c, parser.isFailed() && parser.failure() != HttpResponseParser::Failure::Closed ? parseFailure(c)
                                                                                         : socketFailure(c),
           false);
}

void DriverTransport::giveUpOldestWaiting()
{
    Connection *oldest = nullptr;
    for (Connection *c : qAsConst(m_connections)) {
        if (c->busy && (!oldest || c->order < oldest->order))
            oldest = c;
    }
    if (!oldest)
        return;
    const int session = oldest->session;
    const bool reported = oldest->timedOut;
    qCDebug(lcClient) << "giving up the request of session" << session << "to keep a connection free";
    remove(oldest);
    if (reported)
        return;
    // its time limit had been taken over by a newer request: it ends here, after post() returns
    QMetaObject::invokeMethod(
        this, [this, session] {
            emit finished(session, failure(QNetworkReply::OperationCanceledError, QString::fromUtf8(kGivenUp)));
        },
        Qt::QueuedConnection);
}

void DriverTransport::remove(Connection *c)
{
    m_connections.removeOne(c);
    c->socket->disconnect(c);
    c->socket->abort();
    c->parser.reset();
    c->wire.clear();
    c->deleteLater();
}

// The connection's state is settled before the result goes out: a receiver
// may post the next request from inside its handler.
void DriverTransport::finish(Connection *c, DriverReply reply, bool keepConnection)
{
    const int session = c->session;
    record(c, reply);
    c->busy = false;
    c->written = false;
    c->wire.clear();
    c->parser.reset();
    if (keepConnection) {
        ++c->answered;
        m_connections.removeOne(c);
        m_connections.append(c);
        int idle = 0;
        for (const Connection *other : qAsConst(m_connections))
            idle += other->busy ? 0 : 1;
        for (int i = 0; idle > kKeptIdle && i < m_connections.size();) {
            Connection *other = m_connections.at(i);
            if (!other->busy && other != c) {
                remove(other);
                --idle;
            } else {
                ++i;
            }
        }
    } else {
        remove(c);
    }
    emit finished(session, reply);
}

void DriverTransport::record(Connection *c, DriverReply &reply) const
{
    ExchangeRecord &r = reply.exchange;
    if (const HttpResponseParser *parser = c->parser.get(); parser && !parser->statusLine().isEmpty()) {
        r.setStatus(parser->statusLine(), parser->statusCode());
        r.setContentType(parser->headerField("Content-Type"));
        r.setBody(reply.body, parser->isDone());
    }
    r.setTlsErrors(c->sslErrors);
    if (c->socket->error() == QAbstractSocket::SslHandshakeFailedError) {
        r.setPeerCertificate(c->socket->peerCertificate());
        r.setHandshakeFailure(c->socket->errorString());
        qCWarning(lcClient).noquote() << "TLS handshake with the driver failed:" << c->socket->errorString();
    }
}

DriverReply DriverTransport::socketFailure(Connection *c) const
{
    const QByteArray partial = c->parser ? c->parser->body() : QByteArray();
    switch (c->socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return failure(QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused"));
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::UnknownSocketError:
        return failure(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"), partial);
    case QAbstractSocket::HostNotFoundError:
        return failure(QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(m_url.host()));
    case QAbstractSocket::SocketTimeoutError:
        return failure(QNetworkReply::TimeoutError, QStringLiteral("Socket operation timed out"));
    case QAbstractSocket::SslHandshakeFailedError:
        return failure(QNetworkReply::SslHandshakeFailedError, QStringLiteral("SSL handshake failed"));
    default:
        return failure(QNetworkReply::UnknownNetworkError, c->socket->errorString());
    }
}

DriverReply DriverTransport::parseFailure(Connection *c) const
{
    const HttpResponseParser &parser = *c->parser;
    switch (parser.failure()) {
    case HttpResponseParser::Failure::TooLarge:
        qCWarning(lcClient) << "the driver's answer passed the limit of" << m_replyLimit << "bytes; the request ends";
        return failure(QNetworkReply::OperationCanceledError, QString::fromUtf8(kTooLarge));
    case HttpResponseParser::Failure::Corrupted:
        return failure(QNetworkReply::ProtocolFailure, QStringLiteral("Data corrupted"), parser.body());
    case HttpResponseParser::Failure::Malformed:
        return failure(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
    case HttpResponseParser::Failure::Closed:
    case HttpResponseParser::Failure::None:
        break;
    }
    return failure(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"), parser.body());
}

DriverReply DriverTransport::statusOutcome(Connection *c, QByteArray body) const
{
    const int status = c->parser->statusCode();
    if (status < 400)
        return DriverReply{0, QString(), std::move(body), {}};
    // Authentication is asked for but never given: Qt's texts for the two challenges.
    if (status == 401)
        return failure(QNetworkReply::AuthenticationRequiredError, QStringLiteral("Host requires authentication"), body);
    if (status == 407)
        return failure(QNetworkReply::ProxyAuthenticationRequiredError, QStringLiteral("Proxy requires authentication"), body);
    return failure(errorForStatus(status),
                   QStringLiteral("Error transferring %1 - server replied: %2").arg(m_url.toString(), c->parser->reasonPhrase()),
                   body);
}
