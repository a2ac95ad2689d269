#pragma once

#include <QByteArray>
#include <QProcess>
#include <QScopedPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class DriverSimulator;

/// orv-tools-cli against the driver simulator in this process: a private
/// home, the simulator, a configuration that points the tool at it, and runs
/// of the tool that keep this process's event loop (the simulator's) turning.
class CliFixture
{
public:
    struct Run
    {
        int status = -1; ///< -1: crashed, or still running when given up
        QByteArray out;
        QString err;
        /// The non-empty lines of standard output.
        QStringList lines() const;
    };

    CliFixture();
    ~CliFixture();

    /// False when the home could not be made.
    bool isValid() const { return m_home.isValid(); }
    /// A new simulator on a free loopback port, the one before stopped; false with why.
    bool startSimulator(QString *error);
    void stopSimulator();
    DriverSimulator *simulator() const { return m_simulator.data(); }

    QString filePath(const QString &name) const { return m_home.filePath(name); }
    /// The configuration the tool reads unless told otherwise.
    QString configPath() const { return filePath(QStringLiteral("orv-tools.ini")); }
    /// A configuration readable by its owner only: the client identity with
    /// this pass phrase (none when null), the simulator's port, then extra.
    bool writeConfig(const QString &path, const QByteArray &passphrase, const QByteArray &extra = QByteArray()) const;

    /// Starts the tool in the private home with config (configPath() when
    /// null); stdoutTo: a file for standard output, or "closed" for none.
    void start(QProcess &process, const QStringList &args, const QString &config = QString(),
               const QString &stdoutTo = QString()) const;
    /// Runs the tool to its end, input on its standard input.
    Run run(const QStringList &args, const QByteArray &input = QByteArray(), const QString &config = QString(),
            const QString &stdoutTo = QString()) const;

private:
    QTemporaryDir m_home;
    QScopedPointer<DriverSimulator> m_simulator;
};
