#include "client/httpsclient.h"

#include "client/clientlog.h"
#include "client/drivertransport.h"
#include "client/replyinterpreter.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

#include <utility>

Q_LOGGING_CATEGORY(lcClient, "orv.client")

QByteArray HttpsClient::requestForLog(QJsonObject request)
{
    // The object is taken by value, so the activation code disappears from this copy alone and the
    // caller's request keeps it.
    request.remove(QStringLiteral("CodAtivacao"));
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

HttpsClient::HttpsClient(QObject *parent)
    : HttpsClient(ClientOptions(), parent)
{
}

HttpsClient::HttpsClient(const ClientOptions &options, QObject *parent)
    : HttpsClient(options, ProbeOptions(), parent)
{
}

HttpsClient::HttpsClient(const ClientOptions &options, const ProbeOptions &probes, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_probeOptions(probes)
{
    startedMapFunction();

    m_driverUrl.setScheme(QStringLiteral("https"));
    m_driverUrl.setHost(QStringLiteral("127.0.0.1"));
    m_driverUrl.setPort(m_options.driverPort);

    m_ntpTest.setNameLookup(m_probeOptions.nameLookup);
    connect(&m_ntpTest, &NtpTest::signalReplyReceived, this, &HttpsClient::onReplyReceived);

    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &HttpsClient::onTimeout);

    m_transport = new DriverTransport(this);
    m_transport->setUrl(m_driverUrl);
    m_transport->setReplyLimit(m_options.replyLimit);
    connect(m_transport, &DriverTransport::finished, this, &HttpsClient::onDriverReply);

    qCDebug(lcClient) << "Starting server...";
}

HttpsClient::~HttpsClient()
{
    qCDebug(lcClient) << "Finalize server...";
}

void HttpsClient::prepareIdentity()
{
    if (m_identityPrepared)
        return;
    // Set before the work, so a slot of identityReady() that calls identityProblem() gets its
    // answer without reading the files again. A failed read is not repeated either.
    m_identityPrepared = true;
    // The library's defaults: peer verification on, the system's CAs looked
    // up on demand rather than all read here.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    loadIdentity(&configuration);
    // Must follow loadIdentity(), which fills both the configuration and m_driverCaCertificates.
    m_transport->setTls(configuration, m_driverCaCertificates);
    emit identityReady();
}

QString HttpsClient::identityProblem()
{
    prepareIdentity();
    return m_identityProblem;
}

void HttpsClient::loadIdentity(QSslConfiguration *configuration)
{
    const ClientIdentity &id = m_options.identity;

    // Trusted beside the system's CAs, which are not read here: the transport
    // keeps them looked up on demand.
    if (!id.caCertificatesFile.isEmpty()) {
        m_driverCaCertificates = QSslCertificate::fromPath(id.caCertificatesFile, QSsl::Pem);
        if (m_driverCaCertificates.isEmpty())
            qCWarning(lcClient).noquote() << "No CA certificate could be read from" << id.caCertificatesFile;
    }

    // Problems are only reported here; the command that needs the identity
    // then fails with the TLS layer's own error.
    auto problem = [this](const char *key) {
        // The first problem wins. With no certificate file and an unreadable key,
        // identityProblem() answers "certificate-not-configured", while the log carries both
        // warnings.
        if (m_identityProblem.isEmpty())
            m_identityProblem = QLatin1String(key);
    };
    QSslCertificate certificate;
    if (id.certificateFile.isEmpty()) {
        problem("certificate-not-configured");
        qCWarning(lcClient) << "No client certificate configured; the driver will refuse commands";
    } else {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(id.certificateFile, QSsl::Pem);
        if (certs.isEmpty()) {
            problem("certificate-unreadable");
            qCWarning(lcClient).noquote() << "No client certificate could be read from" << id.certificateFile;
        } else {
            // Only the first certificate of the file becomes the client's, so in a file with
            // several its own has to come first.
            certificate = certs.first();
        }
    }

    QSslKey key;
    if (!id.privateKeyFile.isEmpty()) {
        QFile file(id.privateKeyFile);
        if (file.open(QIODevice::ReadOnly))
            key = QSslKey(file.readAll(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, id.passphrase);
        // A file that did not open leaves the key null as well, so this one test covers a missing
        // file, a wrong pass phrase and content that is not an RSA key in PEM form.
        if (key.isNull()) {
            problem("key-unreadable");
            qCWarning(lcClient).noquote() << "The private key in" << id.privateKeyFile
                                          << "could not be read (missing file or wrong pass phrase)";
        }
    } else {
        problem("key-not-configured");
        qCWarning(lcClient) << "No client private key configured";
    }

    configuration->setPrivateKey(key);
    configuration->setLocalCertificate(certificate);
}

// The catalogue's time limits, fixed for the client's life: every code the
// options give a limit, in milliseconds.
void HttpsClient::startedMapFunction()
{
    for (auto it = m_options.timeLimits.cbegin(); it != m_options.timeLimits.cend(); ++it)
        m_timeLimits.insert(it.key(), it.value());
}

int HttpsClient::timeLimit(const QString &code) const
{
    return m_timeLimits.value(code).toInt(0);
}

int HttpsClient::executeFunction(const QJsonObject &objRequest)
{
    QJsonObject request = objRequest;
    // Incremented before use: m_session starts at 1, so the first request is session 2. Zero stays
    // free for "no session", which keepDetails() relies on.
    const int session = ++m_session;
    request.insert(QStringLiteral("NumSessao"), session);
    const QJsonDocument document(request);
    const QString code = request.value(QStringLiteral("Code")).toString();
    // Probes leave before prepareIdentity(), so they never cause the certificate and key to be
    // read.
    if (runProbe(code, request, session))
        return session;

    prepareIdentity();
    m_requestClock.restart();
    if (lcClient().isDebugEnabled())
        qCDebug(lcClient).noquote() << "Enviando Comando..." << requestForLog(request);
    m_transport->post(session, document.toJson(QJsonDocument::Indented));
    startTimeLimit(code, session);
    return session;
}

void HttpsClient::startTimeLimit(const QString &code, int session)
{
    m_timerSession = session;
    // Starting a running timer restarts it, so the newest request takes it over. A code without a
    // limit gets 0, which fires on the next turn of the event loop.
    m_timer->start(timeLimit(code));
}

// A driver command's outcome, read as the network access manager's replies are.
void HttpsClient::onDriverReply(int session, const DriverReply &reply)
{
    // With sessions 2 and 3 sent, the answer to 2 finds m_timerSession at 3 and leaves the limit
    // of 3 running.
    if (session == m_timerSession)
        m_timer->stop();
    // Stored before the signal goes out, so a handler can already ask resultDetails() for this
    // session.
    if (!reply.exchange.isEmpty())
        keepDetails(session, QJsonObject{{QStringLiteral("exchange"), reply.exchange.toJson()}});

    if (reply.error != 0) {
        const QJsonObject result = ReplyInterpreter::failure(reply.error, reply.errorString, reply.body);
        qCDebug(lcClient).noquote() << "error" << QJsonDocument(result).toJson(QJsonDocument::Compact)
                                    << "Runtime " << m_requestClock.elapsed();
        emitError(result, session);
        return;
    }

    QJsonObject result = ReplyInterpreter::parseBody(reply.body);
    if (lcClient().isDebugEnabled())
        qCDebug(lcClient).noquote() << "Success" << QJsonDocument(result).toJson(QJsonDocument::Compact)
                                    << "Runtime " << m_requestClock.elapsed();
    ReplyInterpreter::rewriteExtrairLogs(result);
    emitCompleted(result, session);
}

void HttpsClient::onTimeout()
{
    // Marked before the error is emitted, because a handler may send a new request and so move
    // m_timerSession on to it.
    m_transport->markTimedOut(m_timerSession);
    emitError(ReplyInterpreter::timeout(), m_timerSession);
}

// resultSession is restored afterwards because a handler may dispatch again,
// and a probe can answer from inside that nested call.
void HttpsClient::emitCompleted(const QJsonObject &result, int session)
{
    // If a handler for session 5 leads to a result for 6, resultSession reads 6 during the inner
    // signal and 5 again after it.
    const int outer = std::exchange(m_resultSession, session);
    emit completed(result);
    m_resultSession = outer;
}

void HttpsClient::emitError(const QJsonObject &result, int session)
{
    const int outer = std::exchange(m_resultSession, session);
    emit error(result);
    m_resultSession = outer;
}
