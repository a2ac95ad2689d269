#include "settings/cipherkey.h"

#include "settings/settingslog.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A key is a dozen characters; anything much larger is not a key file.
const qint64 kMaxKeyFileSize = 4096;

// Said once per file and process: the key is read on every use.
void warnIfShared(const QString &path, mode_t mode)
{
    static QSet<QString> warned;
    if (!(mode & 066) || warned.contains(path))
        return;
    warned.insert(path);
    qCWarning(lcSettings).noquote() << QStringLiteral("cipher key file %1 can be read by other users; "
                                                     "restrict it with chmod 600").arg(path);
}

} // namespace

CipherKey CipherKey::configured(qint32 key, const QString &configurationFile)
{
    CipherKey k;
    k.m_source = Source::Configured;
    k.m_key = key;
    k.m_configurationFile = configurationFile;
    return k;
}

CipherKey CipherKey::keyFileIn(const QString &folder)
{
    CipherKey k;
    k.m_source = Source::KeyFile;
    k.m_folder = folder;
    return k;
}

CipherKey CipherKey::malformed(const QString &configurationFile)
{
    CipherKey k;
    k.m_source = Source::Malformed;
    k.m_configurationFile = configurationFile;
    return k;
}

CipherKey CipherKey::resolve(Configuration::CipherKeyState state, qint32 key, const QString &folder,
                             const QString &configurationFile)
{
    switch (state) {
    case Configuration::CipherKeyState::Valid:
        return configured(key, configurationFile);
    case Configuration::CipherKeyState::Malformed:
        return malformed(configurationFile);
    case Configuration::CipherKeyState::Absent:
        break;
    }
    return keyFileIn(folder);
}

QString CipherKey::keyFilePath() const
{
    return m_source == Source::KeyFile ? m_folder + QLatin1Char('/') + keyFileName() : QString();
}

CipherKey::Loaded CipherKey::load() const
{
    Loaded loaded;
    switch (m_source) {
    case Source::None:
        loaded.problem = StoreProblem::of(StoreProblem::Kind::NoKey, StoreProblem::Subject::None);
        return loaded;
    case Source::Malformed:
        loaded.problem = StoreProblem::of(StoreProblem::Kind::MalformedKey, StoreProblem::Subject::Configuration,
                                          m_configurationFile);
        return loaded;
    case Source::Configured:
        loaded.key = m_key;
        return loaded;
    case Source::KeyFile:
        break;
    }

    const QString path = keyFilePath();
    const SafeFile::Result file = SafeFile::read(path, kMaxKeyFileSize, SafeFile::Owner::User);
    if (!file.ok()) {
        loaded.problem = StoreProblem::fromFile(file, StoreProblem::Subject::KeyFile, path);
        return loaded;
    }
    bool ok = false;
    const qint32 key = QString::fromLatin1(file.data.trimmed()).toInt(&ok, 10);
    if (!ok) {
        // Making a new key here would make every stored entry unreadable for good.
        loaded.problem = StoreProblem::of(StoreProblem::Kind::MalformedKey, StoreProblem::Subject::KeyFile, path);
        return loaded;
    }
    warnIfShared(path, file.mode);
    loaded.key = key;
    return loaded;
}

StoreProblem CipherKey::create() const
{
    return write(false);
}

StoreProblem CipherKey::renew() const
{
    return write(true);
}

StoreProblem CipherKey::write(bool replacing) const
{
    const QString path = keyFilePath();
    if (path.isEmpty())
        return StoreProblem::of(StoreProblem::Kind::NoKey, StoreProblem::Subject::None);
    const SafeFile::Result folder = SafeFile::makePrivateFolder(m_folder);
    if (!folder.ok())
        return StoreProblem::fromFile(folder, StoreProblem::Subject::SettingsFolder, m_folder);

    auto failed = [&path](int error) {
        StoreProblem p = StoreProblem::of(StoreProblem::Kind::WriteFailed, StoreProblem::Subject::KeyFile, path);
        p.error = error;
        return p;
    };
    // The key is written in full to a private new file first, so no reader
    // ever sees a half-written key.
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return failed(errno);
    const QByteArray text = QByteArray::number(qint32(QRandomGenerator::system()->generate())) + '\n';
    if (::write(fd, text.constData(), size_t(text.size())) != text.size() || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(temp.constData());
        return failed(error);
    }
    ::close(fd);

    const QByteArray native = QFile::encodeName(path);
    if (replacing) {
        // rename() replaces the name, whatever it held (a FIFO, a link), and never writes through it.
        if (::rename(temp.constData(), native.constData()) != 0) {
            const int error = errno;
            ::unlink(temp.constData());
            return failed(error);
        }
    } else {
        // link() never replaces: when another process made its key first, that key wins.
        const bool linked = ::link(temp.constData(), native.constData()) == 0;
        const int error = errno;
        ::unlink(temp.constData());
        if (!linked && error != EEXIST)
            return failed(error);
        if (!linked)
            return StoreProblem();
    }
    const int dir = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    qCInfo(lcSettings).noquote() << "Made a new settings cipher key in" << path;
    return StoreProblem();
}
