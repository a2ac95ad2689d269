#pragma once

#include <QByteArray>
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
    ClientIdentity identity;
    quint16 driverPort = 9015;
    QString webService;
    QString ntpServer;
    QString integratorApi;
    QString blobStorage;
};
