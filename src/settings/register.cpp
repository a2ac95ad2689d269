#include "settings/register.h"

#include "settings/cnpj.h"
#include "settings/inidocument.h"
#include "settings/settingslog.h"
#include "settings/simplecrypt.h"

#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QVector>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSettings, "orv.settings")

namespace {

const QString kOrganisation = QStringLiteral("DIVEZ-IV");
const QString kApplication = QStringLiteral("ORV-TOOLS");
// Far above four records (a few hundred bytes each); bounds what a strange file can cost.
const qint64 kMaxSettingsFileSize = 16 * 1024 * 1024;
// What each entry keeps at most: the activation code is bounded in bytes,
// far above any real code, the others by the dialog field's own size.
const int kActivationCodeMaxBytes = 4096;
const int kFieldMaxCharacters = 18;

// Another process holds the lock only while it saves, a few milliseconds.
const int kLockWaitMs = 5000;

// The store's key is a signed 32-bit number; a negative one fills the upper half with ones.
quint64 widened(qint32 key)
{
    return quint64(qint64(key));
}

// Said once per process and thing: reads happen on every use.
bool firstTime(const QString &what)
{
    static QSet<QString> said;
    if (said.contains(what))
        return false;
    said.insert(what);
    return true;
}

// The files QSettings also reads values from when the user's file lacks them,
// in its order: the organisation's file beside the user's (the user's own),
// then the system's (root's).
QVector<QPair<QString, SafeFile::Owner>> fallbackFiles()
{
    const QString file = kOrganisation + QLatin1Char('/') + kApplication + QStringLiteral(".conf");
    const QString organisationFile = kOrganisation + QStringLiteral(".conf");
    QStringList dirs = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    QVector<QPair<QString, SafeFile::Owner>> files;
    if (!dirs.isEmpty())
        files.append({dirs.takeFirst() + QLatin1Char('/') + organisationFile, SafeFile::Owner::User});
    for (const QString &dir : qAsConst(dirs))
        files.append({dir + QLatin1Char('/') + file, SafeFile::Owner::Anyone});
    for (const QString &dir : qAsConst(dirs))
        files.append({dir + QLatin1Char('/') + organisationFile, SafeFile::Owner::Anyone});
    return files;
}

} // namespace

struct Register::Stored
{
    struct File
    {
        QString path;
        IniDocument document;
    };
    /// Why the user's settings file cannot be used; nothing more is known then.
    StoreProblem problem;
    /// The user's file first (empty when absent), then the fallbacks.
    QVector<File> files;

    struct Record
    {
        QString value;
        QString file;
    };
    std::optional<Record> record(const QString &group, const QString &key) const
    {
        for (const File &f : files) {
            if (const std::optional<QString> value = f.document.value(group, key))
                return Record{*value, f.path};
        }
        return std::nullopt;
    }
};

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
    // Where QSettings keeps the user's file for this organisation and
    // application, found without opening anything.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') + kOrganisation
           + QLatin1Char('/') + kApplication + QStringLiteral(".conf");
}

QString Register::settingsFolder()
{
    return QFileInfo(settingsFilePath()).absolutePath();
}

Register::Stored Register::loadStored() const
{
    Stored stored;
    // A folder of another user's could hold anything in the place of our files.
    const SafeFile::Result folder = SafeFile::inspectFolder(settingsFolder());
    if (!folder.ok() && folder.outcome != SafeFile::Outcome::Absent) {
        stored.problem = StoreProblem::fromFile(folder, StoreProblem::Subject::SettingsFolder, settingsFolder());
        return stored;
    }
    const QString path = settingsFilePath();
    const SafeFile::Result user = SafeFile::read(path, kMaxSettingsFileSize, SafeFile::Owner::User);
    if (!user.ok() && user.outcome != SafeFile::Outcome::Absent) {
        stored.problem = StoreProblem::fromFile(user, StoreProblem::Subject::SettingsFile, path);
        return stored;
    }
    stored.files.append(Stored::File{path, IniDocument(user.data)});
    const QVector<int> unclosed = stored.files.first().document.unclosedQuoteLines();
    if (!unclosed.isEmpty()) {
        QStringList numbers;
        for (int n : unclosed)
            numbers << QString::number(n);
        const QString text = QStringLiteral("Settings file %1: the quotes of line %2 are not closed; each of them "
                                            "is read up to its own end")
                                 .arg(path, numbers.join(QStringLiteral(", ")));
        if (firstTime(text))
            qCWarning(lcSettings).noquote() << text;
    }

    for (const auto &fallback : fallbackFiles()) {
        const SafeFile::Result file = SafeFile::read(fallback.first, kMaxSettingsFileSize, fallback.second);
        if (file.ok()) {
            stored.files.append(Stored::File{fallback.first, IniDocument(file.data)});
        } else if (file.outcome != SafeFile::Outcome::Absent) {
            const QString text = StoreProblem::fromFile(file, StoreProblem::Subject::SettingsFile, fallback.first).logText()
                                 + QStringLiteral("; it is skipped");
            if (firstTime(text))
                qCWarning(lcSettings).noquote() << text;
        }
    }
    return stored;
}

StoreProblem Register::keyProblemFor(const Stored &stored, const CipherKey::Loaded &key) const
{
    if (key.problem)
        return key.problem;
    QVector<Stored::Record> records;
    for (const QString &entry : {m_activationCodeKey, m_cnpjCompanyKey, m_certTypeKey, m_ufKey}) {
        if (const std::optional<Stored::Record> r = stored.record(m_group, entry))
            records.append(*r);
    }
    if (records.isEmpty())
        return StoreProblem();

    StoreProblem problem;
    problem.storedIn = records.first().file;
    if (!key.key) {
        problem.kind = StoreProblem::Kind::KeyMissing;
        problem.subject = StoreProblem::Subject::KeyFile;
        problem.file = m_key.keyFilePath();
        return problem;
    }
    for (const Stored::Record &r : qAsConst(records)) {
        SimpleCrypt crypt(widened(*key.key));
        crypt.decryptToString(r.value);
        if (crypt.lastStatus() == SimpleCrypt::StatusOk)
            return StoreProblem();
    }
    problem.kind = StoreProblem::Kind::KeyMismatch;
    if (m_key.source() == CipherKey::Source::Configured) {
        problem.subject = StoreProblem::Subject::Configuration;
        problem.file = m_key.configurationFile();
    } else {
        problem.subject = StoreProblem::Subject::KeyFile;
        problem.file = m_key.keyFilePath();
    }
    return problem;
}

StoreProblem Register::status() const
{
    const Stored stored = loadStored();
    if (stored.problem)
        return stored.problem;
    return keyProblemFor(stored, m_key.load());
}

QString Register::problem() const
{
    return status().dialogText();
}

QString Register::keyProblem() const
{
    return m_key.load().problem.logText();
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
    // Kept as the request will carry it: without punctuation or blanks of any
    // kind (a tab, a no-break space), so a CNPJ of blanks alone is none.
    save(m_cnpjCompanyKey, Cnpj::digits(data));
}

QString Register::readCNPJCompany()
{
    // Values saved before blanks were taken out lose them here too.
    return Cnpj::digits(read(m_cnpjCompanyKey).value_or(QString()));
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
    m_lastSaveProblem = saveProblem(entry, data);
    m_lastSaveSucceeded = m_lastSaveProblem.isNone();
    if (!m_lastSaveSucceeded)
        qCWarning(lcSettings).noquote() << "Settings entry" << entry << "not saved:" << m_lastSaveProblem.logText();
}

StoreProblem Register::lengthProblem(const QString &entry, const QString &data) const
{
    // A value the store could not read back must not be stored at all.
    StoreProblem p = StoreProblem::of(StoreProblem::Kind::ValueTooLong, StoreProblem::Subject::SettingsFile,
                                      settingsFilePath());
    if (entry == m_activationCodeKey) {
        p.inBytes = true;
        p.limit = kActivationCodeMaxBytes;
        // Counted without making a copy of a value that may be megabytes.
        qint64 bytes = 0;
        for (const QChar c : data)
            bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
        p.length = bytes;
    } else {
        p.limit = kFieldMaxCharacters;
        p.length = data.size();
    }
    return p.length > p.limit ? p : StoreProblem();
}

StoreProblem Register::saveProblem(const QString &entry, const QString &data)
{
    if (const StoreProblem p = lengthProblem(entry, data))
        return p;
    // Everything is checked before anything is made, so that a refused save
    // leaves no trace; then once more under the lock, as another process may
    // have saved in between.
    CipherKey::Loaded key = m_key.load();
    if (key.problem)
        return key.problem;
    {
        const Stored stored = loadStored();
        if (stored.problem)
            return stored.problem;
        if (const StoreProblem p = keyProblemFor(stored, key))
            return p;
    }

    const QString path = settingsFilePath();
    const SafeFile::Result folder = SafeFile::makePrivateFolder(settingsFolder());
    if (!folder.ok())
        return StoreProblem::fromFile(folder, StoreProblem::Subject::SettingsFolder, settingsFolder());
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs)) {
        StoreProblem p = StoreProblem::of(lock.error() == QLockFile::LockFailedError ? StoreProblem::Kind::Locked
                                                                                     : StoreProblem::Kind::WriteFailed,
                                          StoreProblem::Subject::SettingsFile, path);
        return p;
    }

    const Stored stored = loadStored();
    if (stored.problem)
        return stored.problem;
    key = m_key.load();
    if (const StoreProblem p = keyProblemFor(stored, key))
        return p;
    if (!key.key) {
        if (const StoreProblem p = m_key.create())
            return p;
        key = m_key.load();
        if (!key.key)
            return key.problem ? key.problem
                               : StoreProblem::of(StoreProblem::Kind::WriteFailed, StoreProblem::Subject::KeyFile,
                                                  m_key.keyFilePath());
    }

    SimpleCrypt crypt(widened(*key.key));
    crypt.setIntegrityMode(SimpleCrypt::IntegritySha1);
    const QString record = crypt.encryptToString(data);

    IniDocument document = stored.files.first().document;
    if (!document.setValue(m_group, entry, record))
        return StoreProblem::of(StoreProblem::Kind::WriteFailed, StoreProblem::Subject::SettingsFile, path);
    // A new file renamed over the old one: a crash leaves either whole, and
    // a link put in the file's place is replaced, never written through.
    const SafeFile::Result written = SafeFile::replace(path, document.toByteArray());
    if (!written.ok())
        return StoreProblem::fromFile(written, StoreProblem::Subject::SettingsFile, path);
    return StoreProblem();
}

std::optional<QString> Register::read(const QString &entry)
{
    const Stored stored = loadStored();
    if (stored.problem) {
        qCWarning(lcSettings).noquote() << "Settings entry" << entry << "not read:" << stored.problem.logText();
        return std::nullopt;
    }
    const std::optional<Stored::Record> record = stored.record(m_group, entry);
    if (!record)
        return std::nullopt;
    const CipherKey::Loaded key = m_key.load();
    if (!key.key) {
        const StoreProblem p = key.problem ? key.problem : keyProblemFor(stored, key);
        qCWarning(lcSettings).noquote() << "Settings entry" << entry << "not read:" << p.logText();
        return QString();
    }
    SimpleCrypt crypt(widened(*key.key));
    return crypt.decryptToString(record->value);
}

StoreProblem Register::resetLargeFile(const QString &path)
{
    SafeFile::Result opened;
    const int fd = SafeFile::openForReading(path, SafeFile::Owner::User, &opened);
    if (fd < 0)
        return StoreProblem::fromFile(opened, StoreProblem::Subject::SettingsFile, path);
    QByteArray kept;
    int error = 0;
    const bool fits = IniDocument::withoutEntries(fd, m_group,
                                                  {m_activationCodeKey, m_cnpjCompanyKey, m_certTypeKey, m_ufKey},
                                                  kMaxSettingsFileSize, &kept, &error);
    ::close(fd);
    if (error) {
        StoreProblem p = StoreProblem::of(StoreProblem::Kind::Unreadable, StoreProblem::Subject::SettingsFile, path);
        p.error = error;
        return p;
    }
    if (!fits) {
        // Even without the four values it could not be read: it is kept aside,
        // whole, for whoever wants what else it held, and the store starts empty.
        const QString aside = path + QStringLiteral(".too-large");
        if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0) {
            StoreProblem p = StoreProblem::of(StoreProblem::Kind::WriteFailed, StoreProblem::Subject::SettingsFile, path);
            p.error = errno;
            return p;
        }
        qCWarning(lcSettings).noquote() << "Settings file" << path << "holds more than" << kMaxSettingsFileSize
                                        << "bytes besides the stored values; it was moved to" << aside;
        return StoreProblem();
    }
    const SafeFile::Result written = SafeFile::replace(path, kept);
    return written.ok() ? StoreProblem() : StoreProblem::fromFile(written, StoreProblem::Subject::SettingsFile, path);
}

bool Register::reset()
{
    m_lastResetProblem = StoreProblem();
    auto failed = [this](const StoreProblem &p) {
        m_lastResetProblem = p;
        qCWarning(lcSettings).noquote() << "Settings not reset:" << p.logText();
        return false;
    };

    const QString path = settingsFilePath();
    const bool makesKey = m_key.source() == CipherKey::Source::KeyFile;
    if (!makesKey && !QFileInfo::exists(settingsFolder()))
        return true; // nothing stored, no key to make

    const SafeFile::Result folder = SafeFile::makePrivateFolder(settingsFolder());
    if (!folder.ok())
        return failed(StoreProblem::fromFile(folder, StoreProblem::Subject::SettingsFolder, settingsFolder()));
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        return failed(StoreProblem::of(lock.error() == QLockFile::LockFailedError ? StoreProblem::Kind::Locked
                                                                                  : StoreProblem::Kind::WriteFailed,
                                       StoreProblem::Subject::SettingsFile, path));

    // Only the four values go; whatever else the file holds stays as it is.
    const SafeFile::Result file = SafeFile::read(path, kMaxSettingsFileSize, SafeFile::Owner::User);
    if (file.outcome == SafeFile::Outcome::TooLarge) {
        // Too large to be read whole (a huge value saved by an older version,
        // say): the file is streamed and the four entries left out unread.
        if (const StoreProblem p = resetLargeFile(path))
            return failed(p);
    } else if (file.ok()) {
        IniDocument document(file.data);
        bool removed = false;
        for (const QString &entry : {m_activationCodeKey, m_cnpjCompanyKey, m_certTypeKey, m_ufKey})
            removed = document.remove(m_group, entry) || removed;
        if (removed) {
            const SafeFile::Result written = SafeFile::replace(path, document.toByteArray());
            if (!written.ok())
                return failed(StoreProblem::fromFile(written, StoreProblem::Subject::SettingsFile, path));
        }
    } else if (file.outcome != SafeFile::Outcome::Absent) {
        return failed(StoreProblem::fromFile(file, StoreProblem::Subject::SettingsFile, path));
    }
    qCInfo(lcSettings).noquote() << "Stored settings removed from" << path;

    if (makesKey) {
        if (const StoreProblem p = m_key.renew())
            return failed(p);
    }
    return true;
}
