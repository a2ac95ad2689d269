// The probe branches of HttpsClient: the NTP server probe, the three HTTP
// reachability probes and the local TCP port probe, all entered through
// executeFunction() under their "Service..." codes.

#include "client/httpsclient.h"

#include "client/replyinterpreter.h"
#include "probes/probeendpoint.h"
#include "probes/probeslog.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

// Results for a probe whose server is not configured use the network error
// "host not found"; the empty payload makes the self-test count it as failed.
constexpr int kMisconfiguredCode = 3; // QNetworkReply::HostNotFoundError

constexpr int kLocalProbeWaitMs = 30000;
constexpr int kNtpRequestsKept = 32;

struct ProbeServer
{
    const char *setting;    // the configuration key that names the server
    quint16 defaultPort;
};

QJsonObject builtResult(int code, const QString &payload, const QString &msgCode)
{
    QJsonObject result;
    result.insert(QStringLiteral("code"), code);
    result.insert(QStringLiteral("payload"), payload);
    result.insert(QStringLiteral("msgCode"), msgCode);
    return result;
}

// The error text of a probe whose server setting is missing or unusable.
QString settingProblem(const ProbeEndpoint &endpoint, const char *setting, const QString &value)
{
    if (endpoint.status == ProbeEndpoint::Missing)
        return QStringLiteral("Servidor não configurado: [servers] %1").arg(QLatin1String(setting));
    return QStringLiteral("Servidor mal configurado: [servers] %1 = \"%2\"").arg(QLatin1String(setting), value);
}

} // namespace

void HttpsClient::setLocalProbeTargetsForTesting(const QList<QHostAddress> &addresses, quint16 port)
{
    m_localProbeAddresses = addresses;
    m_localProbeAddressesSet = true;
    m_localProbePort = port;
}

bool HttpsClient::runProbe(const QString &code, const QJsonObject &request, int session)
{
    if (code == QLatin1String("ServiceDazirVL") || code == QLatin1String("ServiceAPII")
        || code == QLatin1String("ServiceBLOB")) {
        runHttpProbe(code, request, session);
    } else if (code == QLatin1String("ServiceNTP")) {
        runNtpProbe(request, session);
    } else if (code == QLatin1String("ServiceLocal")) {
        runLocalProbe(request, session);
    } else {
        return false;
    }
    return true;
}

void HttpsClient::reportMisconfiguredProbe(const QString &code, int session, const QString &text)
{
    qCDebug(lcProbes).noquote() << code << text;
    startTimeLimit(code, session);
    const QJsonObject result = builtResult(kMisconfiguredCode, QString(), text);
    // Results never reach a caller before executeFunction() has returned.
    QTimer::singleShot(0, this, [this, session, result] {
        if (session == m_timerSession)
            m_timer->stop();
        emitError(result, session);
    });
}

void HttpsClient::runHttpProbe(const QString &code, const QJsonObject &request, int session)
{
    QString configured;
    ProbeServer server{};
    QString scheme = QStringLiteral("http");
    QString path;
    QString query;
    if (code == QLatin1String("ServiceDazirVL")) {
        configured = m_options.webService;
        server = {"web_service", 443};
        scheme = QStringLiteral("https");
        path = QStringLiteral("/QZD-WS/CFeServicoNacionalWS.asmx");
        query = QStringLiteral("WSDL");
    } else if (code == QLatin1String("ServiceAPII")) {
        configured = m_options.integratorApi;
        server = {"integrator_api", 80};
    } else {
        configured = m_options.blobStorage;
        server = {"blob_storage", 80};
    }

    const ProbeEndpoint endpoint = ProbeEndpoint::parse(configured, server.defaultPort);
    if (endpoint.status != ProbeEndpoint::Valid) {
        reportMisconfiguredProbe(code, session, settingProblem(endpoint, server.setting, configured));
        return;
    }

    QUrl url;
    url.setScheme(scheme);
    url.setHost(endpoint.host);
    url.setPort(endpoint.port);
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query);

    // A fresh request: no headers, no client certificate, the library's TLS defaults.
    const QNetworkRequest probeRequest(url);
    m_requestClock.restart();
    qCDebug(lcProbes).noquote() << QStringLiteral("Enviando Comando %1...").arg(code) << requestForLog(request);
    QNetworkReply *reply = m_manager->get(probeRequest);
    reply->setProperty(kSessionProperty, session);
    startTimeLimit(code, session);
}

void HttpsClient::runNtpProbe(const QJsonObject &request, int session)
{
    const QString code = QStringLiteral("ServiceNTP");
    const ProbeEndpoint endpoint = ProbeEndpoint::parse(m_options.ntpServer, NtpTest::DefaultPort);
    if (endpoint.status != ProbeEndpoint::Valid) {
        reportMisconfiguredProbe(code, session, settingProblem(endpoint, "ntp", m_options.ntpServer));
        return;
    }
    m_ntpTest.setServer(endpoint.host, endpoint.port);

    m_requestClock.restart();
    qCDebug(lcProbes).noquote() << "Enviando Comando ServiceNTP..." << requestForLog(request);
    m_ntpTest.run();
    if (m_ntpTest.lastRequestTimestamp() != 0) {
        m_ntpRequests.append({m_ntpTest.lastRequestTimestamp(), session, false});
        while (m_ntpRequests.size() > kNtpRequestsKept)
            m_ntpRequests.removeFirst();
    }
    startTimeLimit(code, session);
}

// A server copies our transmit timestamp into its originate timestamp, so that
// names the request a reply answers, late ones included. Requests sent in the
// same millisecond share a timestamp: the oldest unanswered one is meant. A
// reply that names none of ours is taken as the answer to the latest request;
// with no request on record it answers none and stops no timer.
int HttpsClient::ntpSessionFor(const NtpReply &reply)
{
    const quint64 origin = reply.originTimestamp();
    int match = -1;
    for (int i = 0; i < m_ntpRequests.size(); ++i) {
        if (m_ntpRequests.at(i).transmitTimestamp != origin)
            continue;
        if (!m_ntpRequests.at(i).answered) {
            match = i;
            break;
        }
        if (match < 0)
            match = i;
    }
    if (match < 0)
        return m_ntpRequests.isEmpty() ? 0 : m_ntpRequests.constLast().session;
    m_ntpRequests[match].answered = true;
    return m_ntpRequests.at(match).session;
}

void HttpsClient::onReplyReceived(QHostAddress host, quint16 port, NtpReply reply)
{
    const int session = ntpSessionFor(reply);
    if (session == m_timerSession)
        m_timer->stop();

    const QDateTime reference = reply.referenceTime();
    const QDateTime origin = reply.originTime();
    qCDebug(lcProbes) << "NTP reply: reference" << reference << "originate" << origin;

    const QString where = host.toString();
    const QString portText = QString::number(port);
    if (reference.isValid() && origin.isValid()) {
        qCDebug(lcProbes).noquote() << "Success" << QJsonDocument(QJsonObject()).toJson(QJsonDocument::Compact)
                                    << "Runtime " << m_requestClock.elapsed();
        emitCompleted(builtResult(200, origin.toString(Qt::TextDate),
                                  QStringLiteral("NTP Host %1, porta %2.").arg(where, portText)),
                      session);
    } else {
        const QString text = QStringLiteral("Falha de comunicação no servirdor NTP %1, porta %2.");
        emitError(builtResult(400, QString(), text.arg(where, portText)), session);
    }
}

void HttpsClient::runLocalProbe(const QJsonObject &request, int session)
{
    const QString code = QStringLiteral("ServiceLocal");
    qCDebug(lcProbes).noquote() << "Enviando Comando ServiceLocal..." << requestForLog(request);
    m_requestClock.restart();
    startTimeLimit(code, session);

    const QList<QHostAddress> addresses =
        m_localProbeAddressesSet ? m_localProbeAddresses : QNetworkInterface::allAddresses();
    const QHostAddress skipped(QHostAddress::LocalHost);
    for (const QHostAddress &address : addresses) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address == skipped)
            continue;
        qCDebug(lcProbes).noquote() << address.toString();
        QTcpSocket socket;
        socket.connectToHost(address.toString(), m_localProbePort, QIODevice::ReadWrite,
                             QAbstractSocket::AnyIPProtocol);
        if (socket.waitForConnected(kLocalProbeWaitMs)) {
            // A handler may have dispatched a newer request meanwhile; its limit keeps running.
            if (session == m_timerSession)
                m_timer->stop();
            emitCompleted(builtResult(200, QStringLiteral("Conectado"), QStringLiteral("Sucesso")), session);
        } else {
            qCDebug(lcProbes).noquote() << socket.errorString();
        }
        socket.close();
    }
}
