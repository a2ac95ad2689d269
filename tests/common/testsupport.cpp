/*
 * Gives the tests their certificates, client options, a private home and access to INI files. The
 * identity functions build paths below the folder named by ORV_TEST_IDENTITY_DIR and end the
 * program when it is unset. The INI helpers work on a temporary copy with a fresh name, and
 * setIniValue() then writes the copy's bytes back into the real file.
 */
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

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
    // Trimmed, since a line end in the file would otherwise count as part of the pass phrase.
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
    // Only the certificate and key are exchanged: the pass phrase and the CA file stay those of
    // the good client, so the rogue key has to open with the same pass phrase.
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

ClientOptions clientOptions(quint16 driverPort, const ClientOptions::TimeLimits &limits)
{
    ClientOptions o;
    o.identity = clientIdentity();
    o.driverPort = driverPort;
    // insert() replaces the entry of a code that already has a limit and leaves the codes not
    // named in limits at their defaults.
    for (auto it = limits.cbegin(); it != limits.cend(); ++it)
        o.timeLimits.insert(it.key(), it.value());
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

namespace {

// A private copy of file (empty when it does not exist) under a new name.
bool copyOf(const QString &file, QTemporaryFile *copy)
{
    // open() creates the file and so fixes its unique name; fileName() is of no use to the callers
    // before this.
    if (!copy->open())
        return false;
    QFile source(file);
    if (source.exists()) {
        if (!source.open(QIODevice::ReadOnly))
            return false;
        copy->write(source.readAll());
    }
    // Closing flushes the bytes so that QSettings can read them by name. The file itself stays
    // until the QTemporaryFile is destroyed.
    copy->close();
    return true;
}

} // namespace

QVariant iniValue(const QString &file, const QString &key)
{
    QTemporaryFile copy;
    if (!copyOf(file, &copy))
        return QVariant();
    return QSettings(copy.fileName(), QSettings::IniFormat).value(key);
}

bool setIniValue(const QString &file, const QString &key, const QVariant &value)
{
    QTemporaryFile copy;
    if (!copyOf(file, &copy))
        return false;
    {
        QSettings settings(copy.fileName(), QSettings::IniFormat);
        settings.setValue(key, value);
        // Without sync() the value might still be in memory only, and status() would not yet show
        // a failed write.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    // By its name: QSettings renamed a new file over the copy, and the
    // temporary file object still holds the old one open.
    QFile written(copy.fileName());
    if (!written.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = written.readAll();
    QFile target(file);
    // The target is rewritten in place, so an existing file keeps its mode and a link is followed.
    // A target that did not exist is created with just this one key.
    return target.open(QIODevice::WriteOnly | QIODevice::Truncate) && target.write(content) == content.size();
}

bool giveToAnotherUser(const QString &path)
{
    const uid_t nobody = 65534;
    // lchown() changes a link itself, where chown() would change the file it leads to.
    return ::geteuid() == 0 && ::lchown(QFile::encodeName(path).constData(), nobody, nobody) == 0;
}

} // namespace TestSupport
