#pragma once

#include "config/clientoptions.h"
#include "probes/ntptest.h"
#include "probes/probeoptions.h"

#include <QJsonObject>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QUrl>

class HttpProber;
class DriverTransport;
struct DriverReply;
class QTimer;

/// The program's one channel to the fiscal-module driver: sends a command as
/// a JSON POST over TLS with the client identity, guards it with the command's
/// time limit and reports the outcome through completed() or error().
class HttpsClient : public QObject
{
    Q_OBJECT
    /// While completed() or error() is being emitted: the session number of the
    /// request that result answers (the timed-out one for a time-out).
    Q_PROPERTY(int resultSession READ resultSession)

public:
    explicit HttpsClient(QObject *parent = nullptr);
    explicit HttpsClient(const ClientOptions &options, QObject *parent = nullptr);
    /// probes: where the local-port and NTP probes look (loopback stand-ins in tests).
    explicit HttpsClient(const ClientOptions &options, const ProbeOptions &probes, QObject *parent = nullptr);
    ~HttpsClient() override;

    int resultSession() const { return m_resultSession; }
    /// What reading the client identity found wrong, the first of:
    /// "certificate-not-configured", "certificate-unreadable", "key-not-configured",
    /// "key-unreadable" (a wrong pass phrase too); "" when both were read.
    /// Reads the identity first if that has not been done yet.
    QString identityProblem();
    /// Reads the client identity and the driver's trust (TLS library, key,
    /// CA file) now: otherwise the first command or identityProblem() does.
    /// A window calls it after its first frame, which it would delay.
    void prepareIdentity();
    bool identityPrepared() const { return m_identityPrepared; }
    /// What the client was configured with (never logged: it holds the pass phrase).
    const ClientOptions &options() const { return m_options; }

    /// The time limit dispatch uses for a code (the table made from options().timeLimits);
    /// 0 for an unknown code.
    int timeLimit(const QString &code) const;

    /// What the client knew of a session beside its result (only the latest
    /// few sessions are kept; empty for any other):
    /// - "exchange": what came over the wire of a driver command or an HTTP
    ///   probe (ExchangeRecord's JSON: status line, content type, the first
    ///   64 KiB of the body, TLS errors and the peer's certificate);
    /// - for a ServiceNTP session that got a reply: "offsetMs", "delayMs",
    ///   "stratum", "server" ("addr:port").
    Q_INVOKABLE QJsonObject resultDetails(int session) const;

signals:
    void completed(QJsonObject objResponse);
    /// Once, when the identity has been read (identityProblem() then answers at once).
    void identityReady();
    void error(QJsonObject objError);

public slots:
    /// Sends a CommandRequest and returns the session number given to it.
    int executeFunction(const QJsonObject &objRequest);

private slots:
    void onDriverReply(int session, const DriverReply &reply);
    void onTimeout();
    void onReplyReceived(QHostAddress host, quint16 port, NtpReply reply);

private:
    /// The request as the debug log may show it: never with the activation code.
    static QByteArray requestForLog(QJsonObject request);
    void loadIdentity(QSslConfiguration *configuration);
    void startedMapFunction();
    void startTimeLimit(const QString &code, int session);
    void emitCompleted(const QJsonObject &result, int session);
    void emitError(const QJsonObject &result, int session);

    QElapsedTimer m_requestClock;
    qint32 m_session = 1;
    QTimer *m_timer = nullptr;
    QUrl m_driverUrl;
    QList<QSslCertificate> m_driverCaCertificates; // trusted beside the system's
    DriverTransport *m_transport = nullptr;
    NtpTest m_ntpTest;

    ClientOptions m_options;
    QJsonObject m_timeLimits; // code -> milliseconds, filled once by startedMapFunction()
    QString m_identityProblem;
    // Not even a QSslConfiguration before then: making one loads the TLS library.
    bool m_identityPrepared = false;

    int m_timerSession = 0;  // the request whose time limit is running
    int m_resultSession = 0;


    // Probe branches (httpsclient_probes.cpp)
    bool runProbe(const QString &code, const QJsonObject &request, int session);
    void runHttpProbe(const QString &code, const QJsonObject &request, int session);
    void runNtpProbe(const QJsonObject &request, int session);
    void runLocalProbe(const QJsonObject &request, int session);
    void reportMisconfiguredProbe(const QString &code, int session, const QString &text);
    void onHttpProbeFinished(int session, const QByteArray &body, int networkError, const QString &errorText,
                             const QJsonObject &exchange);
    void keepNtpDetails(int session, const QHostAddress &host, quint16 port, const NtpReply &reply);
    void keepDetails(int session, const QJsonObject &details);
    HttpProber *m_httpProber = nullptr;
    QList<QPair<int, QJsonObject>> m_resultDetails; // newest last, bounded
    ProbeOptions m_probeOptions;
};
