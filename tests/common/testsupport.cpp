#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace TestSupport {

QString identityDir()
{
    const QString dir = qEnvironmentVariable("ORV_TEST_IDENTITY_DIR");
    if (dir.isEmpty())
        qFatal("ORV_TEST_IDENTITY_DIR is not set; run the tests through ctest");
    return dir;
}

QString identityFile(const QString &name)
{
    return QDir(identityDir()).filePath(name);
}

QByteArray passphrase()
{
    QFile f(identityFile(QStringLiteral("client.pass")));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("test identity is missing its pass phrase");
    return f.readAll().trimmed();
}

ClientIdentity clientIdentity()
{
    ClientIdentity id;
    id.certificateFile = identityFile(QStringLiteral("client.pem"));
    id.privateKeyFile = identityFile(QStringLiteral("client.key"));
    id.passphrase = passphrase();
    id.caCertificatesFile = identityFile(QStringLiteral("ca.pem"));
    return id;
}

ClientIdentity rogueClientIdentity()
{
    ClientIdentity id = clientIdentity();
    id.certificateFile = identityFile(QStringLiteral("rogue-client.pem"));
    id.privateKeyFile = identityFile(QStringLiteral("rogue-client.key"));
    return id;
}

SimulatorIdentity simulatorIdentity()
{
    SimulatorIdentity id;
    id.certificateFile = identityFile(QStringLiteral("server.pem"));
    id.privateKeyFile = identityFile(QStringLiteral("server.key"));
    id.caCertificatesFile = identityFile(QStringLiteral("ca.pem"));
    return id;
}

ClientOptions clientOptions(quint16 driverPort)
{
    ClientOptions o;
    o.identity = clientIdentity();
    o.driverPort = driverPort;
    return o;
}

QString binaryDir()
{
    return qEnvironmentVariable("ORV_TEST_BIN_DIR");
}

bool usePrivateHome(const QTemporaryDir &home)
{
    if (!home.isValid())
        return false;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    return true;
}

} // namespace TestSupport
