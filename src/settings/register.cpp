#include "settings/register.h"

#include "settings/settingslog.h"
#include "settings/simplecrypt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSettings, "orv.settings")

namespace {

// The store's key is a signed 32-bit number; a negative one fills the upper half with ones.
quint64 widened(qint32 key)
{
    return quint64(qint64(key));
}

// QSaveFile, through which QSettings writes, keeps an existing file's mode but
// gives a new file the umask's. So the file is made here, empty and private,
// before QSettings first writes it, and a laxer mode left by older
// installations is narrowed.
bool preparePrivateFile(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else if (errno != EEXIST || !QFileInfo(path).isFile())
        return false;
    const QFile::Permissions shared = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                    | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (QFile::permissions(path) & shared)
        return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

} // namespace

Register::Register(QObject *parent)
    : QObject(parent)
{
}

Register::Register(const CipherKey &key, QObject *parent)
    : QObject(parent)
    , m_key(key)
{
}

QString Register::settingsFilePath()
{
    return QSettings(QStringLiteral("DIVEZ-IV"), QStringLiteral("ORV-TOOLS")).fileName();
}

QString Register::settingsFolder()
{
    return QFileInfo(settingsFilePath()).absolutePath();
}

void Register::saveActivationCode(const QString &data)
{
    save(m_activationCodeKey, data);
}

QString Register::readActivationCode()
{
    return read(m_activationCodeKey).value_or(QString());
}

void Register::saveUF(const QString &data)
{
    save(m_ufKey, data);
}

void Register::saveCertType(const QString &data)
{
    save(m_certTypeKey, data);
}

void Register::saveCnpjCompany(const QString &data)
{
    save(m_cnpjCompanyKey, data);
}

QString Register::readCNPJCompany()
{
    static const QRegularExpression punctuation(QStringLiteral("[./-]"));
    return read(m_cnpjCompanyKey).value_or(QString()).remove(punctuation);
}

int Register::readCertType()
{
    return readLeadingNumber(m_certTypeKey);
}

int Register::readUF()
{
    return readLeadingNumber(m_ufKey);
}

int Register::readLeadingNumber(const QString &entry)
{
    const std::optional<QString> text = read(entry);
    if (!text)
        return -1;
    const QStringList parts = text->split(QLatin1Char(' '));
    return parts.isEmpty() ? 0 : parts.first().toInt(nullptr, 10);
}

void Register::save(const QString &entry, const QString &data)
{
    m_lastSaveSucceeded = false;
    const std::optional<qint32> key = m_key.forWriting();
    if (!key) {
        qCWarning(lcSettings).noquote() << "Settings entry" << entry << "not saved:" << m_key.problem();
        return;
    }
    SimpleCrypt crypt(widened(*key));
    crypt.setIntegrityMode(SimpleCrypt::IntegritySha1);
    const QString record = crypt.encryptToString(data);

    QSettings settings(m_organisation, m_application);
    if (!preparePrivateFile(settings.fileName())) {
        qCWarning(lcSettings).noquote() << "Settings entry" << entry << "not saved: settings file"
                                        << settings.fileName() << "cannot be made private to its owner";
        return;
    }
    // Written to a temporary file and renamed over the old one, so a crash
    // leaves either the old or the new file, never a half-written one.
    settings.setAtomicSyncRequired(true);
    settings.beginGroup(m_group);
    settings.setValue(entry, record);
    settings.endGroup();
    settings.sync();
    // A format error is about the file as it was read; QSettings still writes what it understood.
    if (settings.status() == QSettings::FormatError)
        qCWarning(lcSettings).noquote() << "Settings file" << settings.fileName()
                                        << "was not a valid INI file; lines that could not be read are lost";
    m_lastSaveSucceeded = settings.status() != QSettings::AccessError;
    if (!m_lastSaveSucceeded)
        qCWarning(lcSettings).noquote() << "Settings entry" << entry << "not saved: settings file"
                                        << settings.fileName() << "cannot be written";
}

std::optional<QString> Register::read(const QString &entry)
{
    QString record;
    {
        QSettings settings(m_organisation, m_application);
        settings.beginGroup(m_group);
        if (!settings.contains(entry))
            return std::nullopt;
        record = settings.value(entry).toString();
        settings.endGroup();
    }
    const std::optional<qint32> key = m_key.forReading();
    if (!key) {
        qCWarning(lcSettings).noquote()
            << "Settings entry" << entry << "not read:"
            << (m_key.problem().isEmpty() ? QStringLiteral("no cipher key is configured and none has been made yet")
                                          : m_key.problem());
        return QString();
    }
    SimpleCrypt crypt(widened(*key));
    return crypt.decryptToString(record);
}
