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

    // The key is written in full to a private new file first, so no reader
    // ever sees a half-written key. A renewal replaces whatever holds the
    // key file's name (a FIFO, a link) and never writes through it; a first
    // key never replaces one that another process made meanwhile.
    SafeFile::WriteOptions options;
    options.newFileMode = 0600;
    options.anyName = replacing;
    options.exclusive = !replacing;
    const QByteArray text = QByteArray::number(qint32(QRandomGenerator::system()->generate())) + '\n';
    const SafeFile::Result written = SafeFile::write(path, text, options);
    if (written.outcome == SafeFile::Outcome::Exists)
        return StoreProblem();
    if (!written.ok())
        return StoreProblem::fromFile(written, StoreProblem::Subject::KeyFile, path);
    qCInfo(lcSettings).noquote() << "Made a new settings cipher key in" << path;
    return StoreProblem();
}
