// The probe branches of HttpsClient: the NTP server probe, the three HTTP
// reachability probes and the local TCP port probe, all entered through
// executeFunction() under their "Service..." codes.

#include "client/httpsclient.h"

#include "client/replyinterpreter.h"
#include "probes/httpprober.h"
#include "probes/localportprobe.h"
#include "probes/probeendpoint.h"
#include "probes/probeslog.h"

#include <QJsonDocument>
#include <QNetworkInterface>
#include <QTimer>
#include <QUrl>

namespace {

// Results for a probe whose server is not configured use the network error
// "host not found"; the empty payload makes the self-test count it as failed.
constexpr int kMisconfiguredCode = 3; // QNetworkReply::HostNotFoundError

// Each holds at most 64 KiB of body: this keeps them to a few MiB.
constexpr int kResultDetailsKept = 32;

// What sets one HTTP probe apart in the configuration: the key quoted in problem texts and the
// port handed to ProbeEndpoint::parse() as the default.
struct ProbeServer
{
    const char *setting;    // the configuration key that names the server
    quint16 defaultPort;
};

// The shape of the results that probes make up themselves; answers to HTTP probes come from
// ReplyInterpreter instead. Successes here carry code 200 and a payload, failures another code and
// an empty payload.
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
    // A missing setting has no value to quote, so only its key is named: for "ntp" the text ends
    // in "[servers] ntp".
    if (endpoint.status == ProbeEndpoint::Missing)
        return QStringLiteral("Servidor não configurado: [servers] %1").arg(QLatin1String(setting));
    // Both texts go in through one arg() call, so a "%1" or "%2" inside the configured value is
    // shown as it stands and not replaced.
    return QStringLiteral("Servidor mal configurado: [servers] %1 = \"%2\"").arg(QLatin1String(setting), value);
}

} // namespace

// True means the session is taken care of, even if its server is misconfigured, as that error is
// emitted later. False sends executeFunction() on to the driver.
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

// Answers a session without touching the network. The error is queued with the client as context
// object, so it is dropped if the client is destroyed first.
void HttpsClient::reportMisconfiguredProbe(const QString &code, int session, const QString &text)
{
    qCDebug(lcProbes).noquote() << code << text;
    startTimeLimit(code, session);
    const QJsonObject result = builtResult(kMisconfiguredCode, QString(), text);
    // Results never reach a caller before executeFunction() has returned.
    QTimer::singleShot(0, this, [this, session, result] {
        // A newer request may have taken the timer between the queueing and this call; its limit
        // must go on.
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
        // runProbe() lets three codes in, so ServiceBLOB is what remains here. Another HTTP code
        // added there needs its own branch, or it would be probed at the blob storage address.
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

    // One clock serves all requests, so the run time in the log counts from the latest request
    // that restarted it.
    m_requestClock.restart();
    qCDebug(lcProbes).noquote() << QStringLiteral("Enviando Comando %1...").arg(code) << requestForLog(request);
    // Made at the first HTTP probe and then kept, so the signal is connected once; connecting on
    // each call would report an outcome several times. The session travels as the tag and tells
    // the answers apart.
    if (!m_httpProber) {
        m_httpProber = new HttpProber(this);
        connect(m_httpProber, &HttpProber::finished, this, [this](int tag, const HttpProber::Outcome &outcome) {
            onHttpProbeFinished(tag, outcome.body, outcome.networkError, outcome.errorText, outcome.exchange.toJson());
        });
    }
    // The prober gets the limit too, since m_timer is shared and a later request restarts it for
    // itself.
    m_httpProber->get(url, session, timeLimit(code));
    startTimeLimit(code, session);
}

// The general reply rules, applied to what the prober read of the answer.
void HttpsClient::onHttpProbeFinished(int session, const QByteArray &body, int networkError,
                                      const QString &errorText, const QJsonObject &exchange)
{
    if (session == m_timerSession)
        m_timer->stop();
    if (!exchange.isEmpty())
        keepDetails(session, QJsonObject{{QStringLiteral("exchange"), exchange}});
    // Zero stands for no network error. Otherwise whatever body arrived goes to failure() along
    // with the error text, and is not parsed as a normal answer.
    if (networkError != 0) {
        const QJsonObject result = ReplyInterpreter::failure(networkError, errorText, body);
        qCDebug(lcProbes).noquote() << "error" << QJsonDocument(result).toJson(QJsonDocument::Compact)
                                    << "Runtime " << m_requestClock.elapsed();
        emitError(result, session);
        return;
    }
    QJsonObject result = ReplyInterpreter::parseBody(body);
    qCDebug(lcProbes).noquote() << "Success" << QJsonDocument(result).toJson(QJsonDocument::Compact)
                                << "Runtime " << m_requestClock.elapsed();
    ReplyInterpreter::rewriteExtrairLogs(result);
    emitCompleted(result, session);
}

void HttpsClient::runNtpProbe(const QJsonObject &request, int session)
{
    const QString code = QStringLiteral("ServiceNTP");
    const ProbeEndpoint endpoint = ProbeEndpoint::parse(m_options.ntpServer, NtpTest::DefaultPort);
    if (endpoint.status != ProbeEndpoint::Valid) {
        reportMisconfiguredProbe(code, session, settingProblem(endpoint, "ntp", m_options.ntpServer));
        return;
    }
    // One NtpTest object serves every NTP probe, so the server is set before each run. An unusable
    // setting has returned above and leaves the previous server in place.
    m_ntpTest.setServer(endpoint.host, endpoint.port);

    m_requestClock.restart();
    qCDebug(lcProbes).noquote() << "Enviando Comando ServiceNTP..." << requestForLog(request);
    m_ntpTest.run(session, timeLimit(code));
    startTimeLimit(code, session);
}

void HttpsClient::onReplyReceived(QHostAddress host, quint16 port, NtpReply reply)
{
    // The signal carries no session number; the tag given to run() is recovered from the reply
    // itself. With a tag of 0 no details are kept, but the result is still emitted.
    const int session = m_ntpTest.tagFor(reply);
    if (session == m_timerSession)
        m_timer->stop();

    const QDateTime reference = reply.referenceTime();
    const QDateTime origin = reply.originTime();
    qCDebug(lcProbes) << "NTP reply: reference" << reference << "originate" << origin;

    keepNtpDetails(session, host, port, reply);
    const QString where = host.toString();
    const QString portText = QString::number(port);
    // Success needs both timestamps to be valid dates, and the originate time becomes the payload.
    // If either is invalid the answer is an error with code 400, though the offset, delay and
    // stratum have been kept already.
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

void HttpsClient::keepNtpDetails(int session, const QHostAddress &host, quint16 port, const NtpReply &reply)
{
    if (session == 0)
        return;
    // IPv4 senders as IPv4 even when a dual-stack socket reports them mapped.
    bool isV4 = false;
    const quint32 v4 = host.toIPv4Address(&isV4);
    const QString address = isV4 ? QHostAddress(v4).toString() : QStringLiteral("[%1]").arg(host.toString());
    keepDetails(session, QJsonObject{{QStringLiteral("offsetMs"), double(reply.localClockOffset())},
                                     {QStringLiteral("delayMs"), double(reply.roundTripDelay())},
                                     {QStringLiteral("stratum"), reply.stratum()},
                                     {QStringLiteral("server"), QStringLiteral("%1:%2").arg(address).arg(port)}});
}

// Merges into what the session already has: equal keys are replaced, others stay. The entry moves
// to the end of the list, so an updated session counts as the newest when old ones are dropped.
void HttpsClient::keepDetails(int session, const QJsonObject &details)
{
    if (session == 0)
        return;
    QJsonObject merged;
    for (int i = 0; i < m_resultDetails.size(); ++i) {
        if (m_resultDetails.at(i).first == session) {
            // Removing an entry shifts those behind it, so the loop stops here. Nothing is missed,
            // because all appends go through this method and a session has at most one entry.
            merged = m_resultDetails.takeAt(i).second;
            break;
        }
    }
    for (auto it = details.begin(); it != details.end(); ++it)
        merged.insert(it.key(), it.value());
    m_resultDetails.append({session, merged});
    // A new session on top of 32 makes 33, and the oldest goes. A merged one was taken out before
    // it was appended, so the count does not grow.
    while (m_resultDetails.size() > kResultDetailsKept)
        m_resultDetails.removeFirst();
}

QJsonObject HttpsClient::resultDetails(int session) const
{
    for (const auto &entry : m_resultDetails) {
        if (entry.first == session)
            return entry.second;
    }
    return QJsonObject();
}

void HttpsClient::runLocalProbe(const QJsonObject &request, int session)
{
    const QString code = QStringLiteral("ServiceLocal");
    qCDebug(lcProbes).noquote() << "Enviando Comando ServiceLocal..." << requestForLog(request);
    m_requestClock.restart();
    // Started before the probe, so that accepted() finds this session owning the timer however
    // early it comes. In the other order the limit could start after the answer and report a
    // time-out as well.
    startTimeLimit(code, session);

    // The test is whether a list was given, not whether it holds anything: an empty one is used as
    // it is and does not fall back to the machine's own addresses.
    const QList<QHostAddress> addresses =
        m_probeOptions.localAddresses ? *m_probeOptions.localAddresses : QNetworkInterface::allAddresses();
    // Every attempt is bounded by the probe's own limit, so none outlives its time-out.
    auto *probe = new LocalPortProbe(addresses, m_probeOptions.localPort, timeLimit(code), this);
    connect(probe, &LocalPortProbe::accepted, this, [this, session] {
        // A handler may have dispatched a newer request meanwhile; its limit keeps running.
        if (session == m_timerSession)
            m_timer->stop();
        emitCompleted(builtResult(200, QStringLiteral("Conectado"), QStringLiteral("Sucesso")), session);
    });
    // The end of the probe only disposes of it. When no address accepts, nothing is emitted here,
    // and the session's error comes from onTimeout() once its limit has run out.
    connect(probe, &LocalPortProbe::finished, probe, &QObject::deleteLater);
    probe->start();
}
