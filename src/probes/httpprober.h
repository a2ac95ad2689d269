#pragma once

#include "probes/exchangerecord.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QSslError>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

/// The reachability GETs of the HTTP probes. Each reads only what its result
/// needs: at most BodyLimit bytes of body (it asks for an uncompressed one
/// and never inflates), so a server that streams without end costs neither memory
/// nor time. A body that goes on past the limit ends the exchange there: the
/// server has answered, which is all a probe asks.
class HttpProber : public QObject
{
    Q_OBJECT

public:
    struct Outcome
    {
        int networkError = 0; ///< QNetworkReply::NetworkError; 0: answered without error
        QString errorText;    ///< the error's text; empty without error
        QByteArray body;      ///< at most BodyLimit bytes
        bool bodyCut = false; ///< the server sent more than that
        ExchangeRecord exchange; ///< what came, for a person to read
    };

    static constexpr qint64 BodyLimit = 1024 * 1024;
    /// Exchanges past their time limit kept open for a late answer; older
    /// ones are abandoned when a new probe starts.
    static constexpr int LateKept = 2;
    /// An exchange still open at this many times its time limit is abandoned.
    static constexpr int LateFactor = 10;

    explicit HttpProber(QObject *parent = nullptr);

    /// Sends a GET with a fresh request (no client certificate, the library's
    /// TLS defaults, no compression); finished(tag, ...) follows, never from
    /// inside this call.
    void get(const QUrl &url, int tag, int timeLimitMs);

    /// Exchanges still open, late ones included.
    int openExchanges() const { return m_exchanges.size(); }

    /// The network error Qt reports for an HTTP error status (400 and above).
    static int networkErrorForStatus(int httpStatus);

signals:
    void finished(int tag, const HttpProber::Outcome &outcome);

private:
    struct Exchange
    {
        QNetworkReply *reply = nullptr;
        int tag = 0;
        QDeadlineTimer deadline;
        QByteArray body;
        QList<QSslError> sslErrors;
    };
    int indexOf(const QNetworkReply *reply) const;
    void onReadyRead(QNetworkReply *reply);
    void onFinished(QNetworkReply *reply);
    /// Reads what the reply holds, up to the limit; true when it went past.
    bool readBounded(Exchange &exchange);
    Outcome cutOutcome(const Exchange &exchange) const;
    static void record(const Exchange &exchange, Outcome &outcome);
    void conclude(int index, Outcome outcome);
    void abandonOldLateExchanges();
    void abandon(int index, const char *why);
    void release(QNetworkReply *reply);

    QNetworkAccessManager *m_manager = nullptr;
    QList<Exchange> m_exchanges; // oldest first
};
