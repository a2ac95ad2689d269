#include "benchcommon.h"

#include "config/configuration.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTextStream>

// The command client's set-up, step by step, in a fresh process, beside what
// reading the whole system CA store would add.
int runClientSetupBench(const QStringList &args)
{
    BenchApplication app;
    QTextStream out(stdout);
    if (!args.isEmpty()) {
        QTextStream(stderr) << "orv-bench client-setup: takes no arguments\n";
        return 2;
    }
    const ClientIdentity id = Configuration::load().clientOptions().identity;

    QElapsedTimer clock;
    clock.start();
    auto lap = [&clock] {
        const double ms = clock.nsecsElapsed() / 1e6;
        clock.restart();
        return QString::number(ms, 'f', 2);
    };
    const bool tls = QSslSocket::supportsSsl();
    const QString openssl = lap();
    // What the driver's trust costs the command client now: the library's
    // default configuration (system CAs looked up on demand) and the
    // configured CA file. Measured before the full store is read below, which
    // would otherwise be cached.
    QSslConfiguration driverTrust = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> configuredCa = id.caCertificatesFile.isEmpty()
                                                    ? QList<QSslCertificate>()
                                                    : QSslCertificate::fromPath(id.caCertificatesFile, QSsl::Pem);
    driverTrust.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString trust = lap();
    // What reading the whole system store would cost (the command client did so before)
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    const QString store = lap();
    QFile keyFile(id.privateKeyFile);
    const QSslKey key = keyFile.open(QIODevice::ReadOnly)
                            ? QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, id.passphrase)
                            : QSslKey();
    const QString keyMs = lap();
    QNetworkAccessManager manager;
    const QString managerMs = lap();

    out << "client-setup tls=" << (tls ? "yes" : "no") << " openssl_ms=" << openssl << " driver_trust_ms=" << trust
        << " configured_ca_certs=" << configuredCa.size() << " system_ca_ms=" << store
        << " system_ca_certs=" << system.size() << " key_ms=" << keyMs << " key_ok=" << (key.isNull() ? "no" : "yes")
        << " manager_ms=" << managerMs << '\n';
    return 0;
}
