#include "settings/cipherkey.h"

#include "settings/settingslog.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

CipherKey CipherKey::configured(qint32 key)
{
    CipherKey k;
    k.m_kind = Kind::Configured;
    k.m_key = key;
    k.m_loaded = true;
    k.m_problem.clear();
    return k;
}

CipherKey CipherKey::keyFileIn(const QString &folder)
{
    CipherKey k;
    k.m_kind = Kind::KeyFile;
    k.m_folder = folder;
    k.m_problem.clear();
    return k;
}

CipherKey CipherKey::unusable(const QString &problem)
{
    CipherKey k;
    k.m_kind = Kind::Unusable;
    k.m_problem = problem;
    return k;
}

CipherKey CipherKey::resolve(Configuration::CipherKeyState state, qint32 key, const QString &folder)
{
    switch (state) {
    case Configuration::CipherKeyState::Valid:
        return configured(key);
    case Configuration::CipherKeyState::Malformed:
        return unusable(QStringLiteral("the configured [settings] cipher_key is not a signed 32-bit integer; "
                                       "stored settings cannot be read or written until it is corrected"));
    case Configuration::CipherKeyState::Absent:
        break;
    }
    return keyFileIn(folder);
}

QString CipherKey::keyFilePath() const
{
    return m_kind == Kind::KeyFile ? m_folder + QLatin1Char('/') + keyFileName() : QString();
}

std::optional<qint32> CipherKey::forReading()
{
    if (m_kind == Kind::KeyFile)
        return fromKeyFile(false);
    if (m_kind == Kind::Configured)
        return m_key;
    return std::nullopt;
}

std::optional<qint32> CipherKey::forWriting()
{
    if (m_kind == Kind::KeyFile)
        return fromKeyFile(true);
    if (m_kind == Kind::Configured)
        return m_key;
    return std::nullopt;
}

std::optional<qint32> CipherKey::fromKeyFile(bool create)
{
    if (m_loaded)
        return m_key;

    const QString path = keyFilePath();
    if (!QFile::exists(path)) {
        if (!create)
            return std::nullopt;
        if (!makeKeyFile())
            return std::nullopt;
    }

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_problem = QStringLiteral("cipher key file %1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    bool ok = false;
    const qint32 key = QString::fromLatin1(file.read(64).trimmed()).toInt(&ok, 10);
    if (!ok) {
        // Making a new key here would make every stored entry unreadable for good.
        m_problem = QStringLiteral("cipher key file %1 does not hold a signed 32-bit integer; stored settings "
                                   "cannot be read or written until it is restored or [settings] cipher_key "
                                   "is configured").arg(path);
        return std::nullopt;
    }
    const QFile::Permissions shared = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    if (file.permissions() & shared)
        qCWarning(lcSettings).noquote() << QStringLiteral("cipher key file %1 can be read by other users; "
                                                         "restrict it with chmod 600").arg(path);
    m_key = key;
    m_loaded = true;
    m_problem.clear();
    return m_key;
}

bool CipherKey::makeKeyFile()
{
    const QString path = keyFilePath();
    if (!QDir().mkpath(m_folder)) {
        m_problem = QStringLiteral("folder %1 for the cipher key file cannot be created").arg(m_folder);
        return false;
    }
    // The key is written in full to a private temporary file first, so no
    // reader ever sees a half-written key.
    QTemporaryFile temp(m_folder + QLatin1Char('/') + keyFileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open()) {
        m_problem = QStringLiteral("cipher key file %1 cannot be created: %2").arg(path, temp.errorString());
        return false;
    }
    temp.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray text = QByteArray::number(qint32(QRandomGenerator::system()->generate())) + '\n';
    if (temp.write(text) != text.size() || !temp.flush() || ::fsync(temp.handle()) != 0) {
        m_problem = QStringLiteral("cipher key file %1 cannot be written: %2").arg(path, temp.errorString());
        return false;
    }
    // link() never replaces: when another process made its key first, that key wins.
    if (::link(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        if (error != EEXIST) {
            m_problem = QStringLiteral("cipher key file %1 cannot be created: %2").arg(path, systemError(error));
            return false;
        }
    }
    const int dir = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    qCInfo(lcSettings).noquote() << "Made a new settings cipher key in" << path;
    return true;
}
