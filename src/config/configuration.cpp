/*
 * Finds one INI file and turns it into a Configuration, falling back on defaults wherever a value
 * is missing or unusable. SafeFile first vets and reads the path, keyProblems() goes over those
 * raw bytes for repeated and unknown keys, and QSettings then parses the same path for the values.
 * Nothing here throws or aborts: each problem is collected as text in the object, and report()
 * logs them later, when the caller asks.
 */
#include "config/configuration.h"

#include "config/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcConfig, "orv.app")

namespace {

const QString kFileName = QStringLiteral("orv-tools.ini");
// Stands in both when no file is found and when the file leaves app/organisation_domain out or
// blank.
const QString kDefaultDomain = QStringLiteral("divez-iv.example");
// Far more than any configuration needs.
const qint64 kMaxFileSize = 1024 * 1024;

// Every key the program reads, as "section/key"; anything else in the file
// is most likely a misspelling that would otherwise go unnoticed.
const char *const kKnownKeys[] = {
    "identity/certificate", "identity/private_key", "identity/ca_certificates", "identity/passphrase",
    "driver/port",
    "servers/web_service", "servers/ntp", "servers/integrator_api", "servers/blob_storage",
    "settings/cipher_key",
    "logs/communicator", "logs/https_service",
    "app/organisation_domain",
};

// Keys given twice (QSettings keeps the later one) and keys the program does
// not know, each named with its line; never a value, which may be a secret.
QStringList keyProblems(const QString &path, const QByteArray &data)
{
    // Compared case-sensitively with section and key joined, so "[Driver] port" is reported as
    // unknown although "[driver] port" is not.
    QSet<QString> known;
    for (const char *key : kKnownKeys)
        known.insert(QLatin1String(key));
    // Maps each key to the line that first gave it. Lines count from 1, which leaves 0 free to
    // mean "not seen yet".
    QHash<QString, int> seen;
    QStringList problems;
    QString section;
    int number = 0;
    for (const QByteArray &raw : data.split('\n')) {
        ++number;
        // Trimming also drops the carriage return of a file with CRLF line ends.
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const int close = line.indexOf(']');
            // For "[driver]" the bracket closes at index 7, so mid(1, 6) gives "driver"; without a
            // closing bracket the rest of the line is the name.
            section = QString::fromUtf8(line.mid(1, (close < 0 ? line.size() : close) - 1)).trimmed();
            // QSettings reads the keys under [General] as keys without a section, so they are
            // named the same way here.
            if (section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
                section.clear();
            continue;
        }
        const int equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QString key = QString::fromUtf8(line.left(equals)).trimmed();
        const QString full = section.isEmpty() ? key : section + QLatin1Char('/') + key;
        const QString shown = section.isEmpty() ? key : QStringLiteral("[%1] %2").arg(section, key);
        // A missing key yields 0 and takes the else branch. The first line is never overwritten,
        // so a third occurrence still points to it, and an unknown key is called unknown just
        // once.
        if (const int first = seen.value(full)) {
            problems << QStringLiteral("configuration file %1, line %2: %3 is given again (first on line %4); "
                                       "the value of line %2 is used")
                            .arg(path).arg(number).arg(shown).arg(first);
        } else {
            seen.insert(full, number);
            if (!known.contains(full))
                problems << QStringLiteral("configuration file %1, line %2: %3 is no key of ORV-Tools; it is ignored")
                                .arg(path).arg(number).arg(shown);
        }
    }
    return problems;
}

QString resolvePath(const QDir &base, const QString &value)
{
    // Without this, an empty value would resolve to the base folder itself and no longer read as
    // unset.
    if (value.isEmpty())
        return value;
    // Relative paths count from the configuration file's folder, not the working directory:
    // "certs/a.pem" in a file in /etc/orv-tools becomes "/etc/orv-tools/certs/a.pem".
    return QDir::cleanPath(base.absoluteFilePath(value));
}

} // namespace

QString Configuration::locate(const QProcessEnvironment &env)
{
    const QString explicitPath = env.value(QStringLiteral("ORV_TOOLS_CONFIG"));
    // Returned without checking that it exists: a mistyped path then shows up as a problem in
    // fromFile() instead of silently giving way to another file.
    if (!explicitPath.isEmpty())
        return explicitPath;

    QString configHome = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    if (configHome.isEmpty()) {
        const QString home = env.value(QStringLiteral("HOME"));
        if (!home.isEmpty())
            configHome = home + QStringLiteral("/.config");
    }
    if (!configHome.isEmpty()) {
        const QString user = configHome + QStringLiteral("/DIVEZ-IV/") + kFileName;
        if (QFileInfo::exists(user))
            return user;
    }
    const QString system = QStringLiteral("/etc/orv-tools/") + kFileName;
    if (QFileInfo::exists(system))
        return system;
    return QString();
}

Configuration Configuration::load(const QProcessEnvironment &env)
{
    const QString path = locate(env);
    // Both paths stay empty here, which is how report() can tell "none found" from "found but not
    // usable".
    if (path.isEmpty()) {
        Configuration c;
        c.m_organisationDomain = kDefaultDomain;
        return c;
    }
    return fromFile(path);
}

Configuration Configuration::fromFile(const QString &path)
{
    Configuration c;
    c.m_organisationDomain = kDefaultDomain;

    // Looked at before QSettings opens it: opening a FIFO would wait for a
    // writer for ever, and a device never ends.
    c.m_locatedPath = path;
    // Any owner is accepted because the file in /etc normally belongs to root, not to the user
    // running the program.
    const SafeFile::Result file = SafeFile::read(path, kMaxFileSize, SafeFile::Owner::Anyone);
    switch (file.outcome) {
    case SafeFile::Outcome::Ok:
        break;
    case SafeFile::Outcome::TooLarge:
        c.m_problems << QStringLiteral("configuration file %1 is too large (over %2 bytes); it is ignored")
                            .arg(path).arg(kMaxFileSize);
        return c;
    default:
        c.m_problems << QStringLiteral("configuration file %1 %2; it is ignored")
                            .arg(path, SafeFile::reason(file, SafeFile::Language::English));
        return c;
    }
    const QFileInfo info(path);
    // Set only once the file has been read; the early returns above leave it empty while
    // m_locatedPath already names the file.
    c.m_sourcePath = info.absoluteFilePath();
    c.m_problems << keyProblems(c.m_sourcePath, file.data);

    QSettings ini(c.m_sourcePath, QSettings::IniFormat);
    // Only recorded: reading goes on with whatever values QSettings could make out.
    if (ini.status() != QSettings::NoError)
        c.m_problems << QStringLiteral("configuration file %1 is not a valid INI file").arg(c.m_sourcePath);
    const QDir base = info.absoluteDir();
    // A missing key and a blank one both come back as an empty string, so callers that must tell
    // them apart ask ini.contains().
    auto text = [&ini](const char *key) {
        return ini.value(QLatin1String(key)).toString().trimmed();
    };

    ClientOptions &o = c.m_client;
    o.identity.certificateFile = resolvePath(base, text("identity/certificate"));
    o.identity.privateKeyFile = resolvePath(base, text("identity/private_key"));
    o.identity.caCertificatesFile = resolvePath(base, text("identity/ca_certificates"));
    // QSettings would split a value holding a comma into a list; a pass phrase is one text.
    const QVariant pass = ini.value(QStringLiteral("identity/passphrase"));
    // Read without text(), which would trim spaces that belong to a quoted pass phrase. An
    // unquoted ab,cd arrives as the list "ab", "cd" and is joined to "ab,cd" again.
    o.identity.passphrase = (pass.userType() == QMetaType::QStringList ? pass.toStringList().join(QLatin1Char(','))
                                                                 : pass.toString()).toUtf8();

    const QString port = text("driver/port");
    if (!port.isEmpty()) {
        bool ok = false;
        const uint p = port.toUInt(&ok);
        // The range is checked before narrowing, since quint16 would turn 70000 into 4464. On
        // failure driverPort keeps its default, which the message names.
        if (ok && p > 0 && p <= 65535)
            o.driverPort = quint16(p);
        else
            c.m_problems << QStringLiteral("[driver] port \"%1\" is not a TCP port; using %2").arg(port).arg(o.driverPort);
    }

    o.webService = text("servers/web_service");
    o.ntpServer = text("servers/ntp");
    o.integratorApi = text("servers/integrator_api");
    o.blobStorage = text("servers/blob_storage");

    // Presence is tested rather than the text, so a key left blank counts as Malformed, not
    // Absent.
    if (ini.contains(QStringLiteral("settings/cipher_key"))) {
        bool ok = false;
        // Decimal only; 2147483648 is one too many for an int and fails as well. m_cipherKey then
        // stays 0, itself a valid key, so cipherKeyState() must be consulted first.
        const int key = text("settings/cipher_key").toInt(&ok, 10);
        if (ok) {
            c.m_cipherKeyState = CipherKeyState::Valid;
            c.m_cipherKey = key;
        } else {
            c.m_cipherKeyState = CipherKeyState::Malformed;
            c.m_problems << QStringLiteral("[settings] cipher_key in %1 is not a signed 32-bit integer; "
                                           "stored settings cannot be read or written until it is corrected")
                                .arg(c.m_sourcePath);
        }
    }

    const QString communicatorLog = resolvePath(base, text("logs/communicator"));
    // Only a configured path replaces the default, so the doubled slashes of the default never
    // pass through cleanPath().
    if (!communicatorLog.isEmpty())
        c.m_communicatorLog = communicatorLog;
    const QString httpsServiceLog = resolvePath(base, text("logs/https_service"));
    if (!httpsServiceLog.isEmpty())
        c.m_httpsServiceLog = httpsServiceLog;

    const QString domain = text("app/organisation_domain");
    if (!domain.isEmpty())
        c.m_organisationDomain = domain;

    const bool holdsSecret = ini.contains(QStringLiteral("identity/passphrase"))
                             || ini.contains(QStringLiteral("settings/cipher_key"));
    // Group read is sharing only with the orv-tools group, whose members are
    // the machine's technicians.
    const QFile::Permissions open = info.group() == QLatin1String("orv-tools")
                                        ? QFile::Permissions(QFile::ReadOther)
                                        : QFile::ReadGroup | QFile::ReadOther;
    // With mode 0640 a file of group orv-tools passes, while the same mode under another group
    // warns; 0644 warns for both. It is a warning only: the values read stay in use.
    if (holdsSecret && (info.permissions() & open))
        c.m_problems << QStringLiteral("configuration file %1 holds secrets but can be read by other users; "
                                       "restrict it with chmod 600").arg(c.m_sourcePath);
    return c;
}

void Configuration::report() const
{
    // A path located but never taken as source means that fromFile() gave up on the file; the
    // reason follows among the problems.
    if (m_sourcePath.isEmpty() && !m_locatedPath.isEmpty())
        qCInfo(lcConfig).noquote() << "Configuration file" << m_locatedPath
                                   << "could not be used; driver identity and server names are unset";
    else if (m_sourcePath.isEmpty())
        qCInfo(lcConfig).noquote() << "No configuration file found; driver identity and server names are unset";
    else
        qCInfo(lcConfig).noquote() << "Configuration read from" << m_sourcePath;
    for (const QString &p : m_problems)
        qCWarning(lcConfig).noquote() << p;
}
