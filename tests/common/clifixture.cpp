/*
 * Runs the command-line tool as a child process against a driver simulator living in this one,
 * with settings and home kept in a temporary directory. A test starts the simulator first, then
 * writes the configuration, which records the simulator's current port, then runs the tool.
 * Waiting goes through the event loop, because the simulator needs that loop to answer the tool.
 */
#include "clifixture.h"

#include "driversimulator.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>

CliFixture::CliFixture() = default;
// Defined here, where DriverSimulator is a complete type: the header only forward-declares it, and
// QScopedPointer needs the full type to delete it.
CliFixture::~CliFixture() = default;

QStringList CliFixture::Run::lines() const
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool CliFixture::startSimulator(QString *error)
{
    // The old simulator goes only once the new object exists. After a failed start the new one
    // stays in place, so its errorString() can be read.
    m_simulator.reset(new DriverSimulator);
    if (m_simulator->start(TestSupport::simulatorIdentity()))
        return true;
    *error = m_simulator->errorString();
    return false;
}

void CliFixture::stopSimulator()
{
    m_simulator.reset();
}

bool CliFixture::writeConfig(const QString &path, const QByteArray &passphrase, const QByteArray &extra) const
{
    QByteArray text;
    // Null and empty differ: an empty but non-null pass phrase still writes the [identity]
    // section.
    if (!passphrase.isNull()) {
        const ClientIdentity id = TestSupport::clientIdentity();
        text += "[identity]\ncertificate = " + id.certificateFile.toUtf8() + "\nprivate_key = "
                + id.privateKeyFile.toUtf8() + "\npassphrase = " + passphrase
                + "\nca_certificates = " + id.caCertificatesFile.toUtf8() + '\n';
    }
    // Without a simulator the port is 0. Keys in extra that come before any section heading of its
    // own fall under [driver].
    text += "[driver]\nport = " + QByteArray::number(m_simulator ? m_simulator->port() : 0) + '\n' + extra;
    QFile file(path);
    // Private before the secrets go in.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner) && file.write(text) == text.size()
           && file.flush();
}

void CliFixture::start(QProcess &process, const QStringList &args, const QString &config, const QString &stdoutTo) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORV_TOOLS_CONFIG"), config.isNull() ? configPath() : config);
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    process.setProcessEnvironment(env);
    const QString cli = TestSupport::binaryDir() + QStringLiteral("/tools/cli/orv-tools-cli");
    // exec keeps the process id, so exit status and kill() concern the tool itself, not a shell
    // around it.
    if (stdoutTo == QLatin1String("closed")) {
        // The shell closes descriptor 1 before it becomes the tool.
        process.start(QStringLiteral("/bin/sh"),
                      QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >&-"), cli} + args);
        return;
    }
    if (!stdoutTo.isEmpty())
        process.setStandardOutputFile(stdoutTo);
    process.start(cli, args);
}

CliFixture::Run CliFixture::run(const QStringList &args, const QByteArray &input, const QString &config,
                                const QString &stdoutTo) const
{
    QProcess process;
    start(process, args, config, stdoutTo);
    process.write(input);
    process.closeWriteChannel();
    Run r;
    // A guard only: the tool ends by itself, and a hang is a failure, not a wait.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    // An exit code of 3 gives 3, a crash gives -1.
    r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}
