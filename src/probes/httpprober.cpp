#include "probes/httpprober.h"

#include "probes/probeslog.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <chrono>

namespace {

// What the reply may hold unread between two reads: the network thread waits
// for room instead of piling data up in our queue.
constexpr qint64 kReadBufferSize = 64 * 1024;

} // namespace

HttpProber::HttpProber(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

int HttpProber::networkErrorForStatus(int httpStatus)
{
    switch (httpStatus) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default:
        if (httpStatus > 500)
            return QNetworkReply::UnknownServerError;
        if (httpStatus >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::NoError;
    }
}

void HttpProber::get(const QUrl &url, int tag, int timeLimitMs)
{
    abandonOldLateExchanges();

    QNetworkRequest request(url);
    // Qt inflates a compressed body ahead of our reads, without bound; a probe
    // has no use for the inflated bytes, so it asks for none.
    request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = m_manager->get(request);
    reply->setReadBufferSize(kReadBufferSize);
    const int limit = qMax(timeLimitMs, 0);
    m_exchanges.append({reply, tag, QDeadlineTimer(limit), QByteArray(), {}});
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { onReadyRead(reply); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply](const QList<QSslError> &errors) {
        const int index = indexOf(reply);
        if (index >= 0)
            m_exchanges[index].sslErrors = errors;
        for (const QSslError &e : errors)
            qCWarning(lcProbes).noquote() << reply->url().host() << "certificate not accepted:" << e.errorString();
    });
    // A server that keeps an exchange busy without end (header lines that never
    // stop, say) costs nothing past this.
    QTimer::singleShot(std::chrono::milliseconds(qint64(limit) * LateFactor), reply, [this, reply] {
        const int index = indexOf(reply);
        if (index >= 0)
            abandon(index, "unanswered long after its time limit; abandoned");
    });
}

int HttpProber::indexOf(const QNetworkReply *reply) const
{
    for (int i = 0; i < m_exchanges.size(); ++i) {
        if (m_exchanges.at(i).reply == reply)
            return i;
    }
    return -1;
}

bool HttpProber::readBounded(Exchange &exchange)
{
    while (exchange.reply->bytesAvailable() > 0) {
        // One byte past the limit tells a body that ends there from one that goes on.
        exchange.body += exchange.reply->read(BodyLimit + 1 - exchange.body.size());
        if (exchange.body.size() > BodyLimit) {
            exchange.body.truncate(int(BodyLimit));
            return true;
        }
    }
    return false;
}

void HttpProber::onReadyRead(QNetworkReply *reply)
{
    const int index = indexOf(reply);
    if (index < 0)
        return;
    if (readBounded(m_exchanges[index]))
        conclude(index, cutOutcome(m_exchanges.at(index)));
}

void HttpProber::onFinished(QNetworkReply *reply)
{
    const int index = indexOf(reply);
    if (index < 0)
        return;
    Exchange &exchange = m_exchanges[index];
    Outcome outcome;
    outcome.bodyCut = readBounded(exchange);
    outcome.body = exchange.body;
    if (reply->error() != QNetworkReply::NoError) {
        outcome.networkError = int(reply->error());
        outcome.errorText = reply->errorString();
    }
    conclude(index, outcome);
}

// The body went on past the limit while the exchange was still running. Qt
// sets the error of an HTTP error status only once the body has ended, so the
// same error is named here from the status, in Qt's own words.
HttpProber::Outcome HttpProber::cutOutcome(const Exchange &exchange) const
{
    Outcome outcome;
    outcome.body = exchange.body;
    outcome.bodyCut = true;
    const int status = exchange.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) {
        outcome.networkError = networkErrorForStatus(status);
        const QString reason = exchange.reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        outcome.errorText = QStringLiteral("Error transferring %1 - server replied: %2")
                                .arg(exchange.reply->url().toString(), reason);
    }
    return outcome;
}

void HttpProber::record(const Exchange &exchange, Outcome &outcome)
{
    QNetworkReply *reply = exchange.reply;
    ExchangeRecord &r = outcome.exchange;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        r.setStatus(QStringLiteral("HTTP %1 %2").arg(status.toInt()).arg(reason).trimmed(), status.toInt());
        r.setContentType(reply->rawHeader("Content-Type"));
        r.setBody(outcome.body, !outcome.bodyCut);
    }
    r.setTlsErrors(exchange.sslErrors);
    if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
        r.setPeerCertificate(reply->sslConfiguration().peerCertificate());
        r.setHandshakeFailure(reply->errorString());
    }
}

void HttpProber::conclude(int index, Outcome outcome)
{
    const Exchange exchange = m_exchanges.takeAt(index);
    record(exchange, outcome);
    if (outcome.bodyCut)
        qCDebug(lcProbes).noquote() << exchange.reply->url().toString() << "answered with more than" << BodyLimit
                                    << "bytes; read no further";
    release(exchange.reply);
    emit finished(exchange.tag, outcome);
}

void HttpProber::abandonOldLateExchanges()
{
    int late = 0;
    for (const Exchange &exchange : qAsConst(m_exchanges))
        late += exchange.deadline.hasExpired() ? 1 : 0;
    for (int i = 0; i < m_exchanges.size() && late > LateKept;) {
        if (!m_exchanges.at(i).deadline.hasExpired()) {
            ++i;
            continue;
        }
        abandon(i, "unanswered after its time limit; abandoned for a newer probe");
        --late;
    }
}

// Its time-out has been reported; no further result comes.
void HttpProber::abandon(int index, const char *why)
{
    const Exchange exchange = m_exchanges.takeAt(index);
    qCDebug(lcProbes).noquote() << exchange.reply->url().toString() << why;
    release(exchange.reply);
}

void HttpProber::release(QNetworkReply *reply)
{
    reply->disconnect(this); // its abort() reports nothing more
    reply->abort();
    reply->deleteLater();
}
