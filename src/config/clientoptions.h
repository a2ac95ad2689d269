#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

/// The TLS client identity with which the driver service admits us.
struct ClientIdentity
{
    QString certificateFile;    ///< PEM X.509 client certificate
    QString privateKeyFile;     ///< PEM encrypted PKCS#8 RSA key
    QByteArray passphrase;      ///< never logged
    QString caCertificatesFile; ///< optional extra trusted CAs (PEM)
};

/// Everything the command client needs from configuration. Endpoints are
/// "host" or "host:port" ("[v6]:port" for IPv6 literals); empty means unset.
struct ClientOptions
{
    /// Command code to the milliseconds its answer may take; a code without
    /// an entry gets 0, so its time-out comes as soon as the event loop runs.
    using TimeLimits = QHash<QString, int>;

    /// The limits the driver's commands and the probes are given.
    static TimeLimits defaultTimeLimits();
    static constexpr qint64 kDefaultReplyLimit = qint64(32) * 1024 * 1024;

    ClientIdentity identity;
    quint16 driverPort = 9015;
    QString webService;
    QString ntpServer;
    QString integratorApi;
    QString blobStorage;
    TimeLimits timeLimits = defaultTimeLimits();
    /// The most bytes a driver answer may hold; a longer one ends the request.
    qint64 replyLimit = kDefaultReplyLimit;
};
