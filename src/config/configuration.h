#pragma once

#include "config/clientoptions.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

/// The program's configuration, read once from one INI file and handed to the
/// objects that need it. Nothing else reads the environment or config files.
class Configuration
{
public:
    /// Finds the file (ORV_TOOLS_CONFIG, then $XDG_CONFIG_HOME/DIVEZ-IV/orv-tools.ini,
    /// then /etc/orv-tools/orv-tools.ini) and reads it; a missing file is not an error.
    static Configuration load(const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());
    static Configuration fromFile(const QString &path);
    static QString locate(const QProcessEnvironment &env);

    /// The file that was read; empty when none was found or it could not be used.
    QString sourcePath() const { return m_sourcePath; }
    /// The file that was found, whether or not it could be used; empty when none was.
    QString locatedPath() const { return m_locatedPath; }
    /// Human-readable problems found while reading (never holding a secret):
    /// why the file was not used, with the system's reason, and each key given
    /// twice or unknown, with its line.
    QStringList problems() const { return m_problems; }
    /// Writes once to the log which file was read and every problem.
    void report() const;

    ClientOptions clientOptions() const { return m_client; }

    enum class CipherKeyState { Absent, Valid, Malformed };
    CipherKeyState cipherKeyState() const { return m_cipherKeyState; }
    qint32 cipherKey() const { return m_cipherKey; }

    QString organisationDomain() const { return m_organisationDomain; }

    /// The driver's log files: [logs] communicator and https_service.
    QString communicatorLog() const { return m_communicatorLog; }
    QString httpsServiceLog() const { return m_httpsServiceLog; }

private:
    QString m_sourcePath;
    QString m_locatedPath;
    QStringList m_problems;
    ClientOptions m_client;
    CipherKeyState m_cipherKeyState = CipherKeyState::Absent;
    qint32 m_cipherKey = 0;
    QString m_organisationDomain;
    // Where the driver writes them unless told otherwise; the first path is
    // spelt with doubled slashes, as the log page has always shown it.
    QString m_communicatorLog = QStringLiteral("//var//log//cco-ser.log");
    QString m_httpsServiceLog = QStringLiteral("/var/log/orvhttps.log");
};
