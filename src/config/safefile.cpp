#include "config/safefile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFile {

namespace {

Result failed(Outcome outcome, int error = 0)
{
    Result r;
    r.outcome = outcome;
    r.error = error;
    return r;
}

enum class Kind { File, Folder };

// Whether every link from path on, up to what they lead to, belongs to the
// user: one link of another user's in the chain could lead anywhere.
Outcome ownLinkChain(const QString &path)
{
    QString current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray native = QFile::encodeName(current);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return Outcome::Ok; // what is (or is not) at the end is for the caller to see
        if (st.st_uid != ::geteuid())
            return Outcome::LinkByOther;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(native.constData(), buffer, sizeof buffer);
        if (n < 0 || size_t(n) >= sizeof buffer)
            return Outcome::Unreadable;
        const QString target = QFile::decodeName(QByteArray(buffer, int(n)));
        current = target.startsWith(QLatin1Char('/')) ? target
                                                      : QFileInfo(current).absolutePath() + QLatin1Char('/') + target;
    }
    return Outcome::Unreadable; // the kernel gives up on such chains too
}

// What lies at path (following links as allowed for owner); Ok when it is a
// regular file (or folder) that may be used, with st describing it.
Result examine(const QByteArray &native, Owner owner, Kind kind, struct stat *st)
{
    struct stat lst;
    if (::lstat(native.constData(), &lst) != 0)
        return failed(errno == ENOENT ? Outcome::Absent : Outcome::Unreadable, errno);
    Result r;
    r.viaLink = S_ISLNK(lst.st_mode);
    *st = lst;
    if (r.viaLink) {
        if (owner == Owner::User) {
            r.outcome = ownLinkChain(QFile::decodeName(native));
            if (r.outcome == Outcome::Unreadable)
                r.error = ELOOP;
            if (r.outcome != Outcome::Ok)
                return r;
        }
        if (::stat(native.constData(), st) != 0) {
            r.error = errno;
            r.outcome = errno == ENOENT ? Outcome::NotRegular : Outcome::Unreadable;
            r.type = 0;
            return r;
        }
    }
    if (kind == Kind::File ? !S_ISREG(st->st_mode) : !S_ISDIR(st->st_mode)) {
        r.outcome = Outcome::NotRegular;
        r.type = st->st_mode & S_IFMT;
        return r;
    }
    if (owner == Owner::User && st->st_uid != ::geteuid()) {
        r.outcome = Outcome::OwnedByOther;
        return r;
    }
    r.outcome = Outcome::Ok;
    r.mode = st->st_mode & 07777;
    return r;
}

QString resolvedTarget(const QByteArray &native)
{
    char buffer[PATH_MAX];
    if (!::realpath(native.constData(), buffer))
        return QString();
    return QFile::decodeName(buffer);
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Whether a folder on the way to path is reached through a link that another
// user put in a sticky folder others may write into (as /tmp): such a link,
// made to lead into a folder of the victim's, would have the file made there.
// The rule is the kernel's own for protected symbolic links, which a machine
// may have turned off: the link must belong to the user or to the folder's owner.
bool plantedFolderLink(const QString &path)
{
    const QStringList parts = QFileInfo(path).absolutePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    for (const QString &part : parts) {
        const QString next = (resolved == QLatin1String("/") ? resolved : resolved + QLatin1Char('/')) + part;
        const QByteArray native = QFile::encodeName(next);
        struct stat st;
        if (::lstat(native.constData(), &st) != 0)
            return false; // what is missing is for the write itself to find
        if (S_ISLNK(st.st_mode)) {
            struct stat folder;
            if (::stat(QFile::encodeName(resolved).constData(), &folder) == 0 && (folder.st_mode & S_ISVTX)
                && (folder.st_mode & S_IWOTH) && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid)
                return true;
            char buffer[PATH_MAX];
            if (!::realpath(native.constData(), buffer))
                return false;
            resolved = QFile::decodeName(buffer);
        } else {
            resolved = next;
        }
    }
    return false;
}

// The process's umask, read without changing it (umask() can only be read by
// setting it, which would race with other threads creating files).
mode_t currentUmask()
{
    // /proc files tell no size, so they are read to their end by hand.
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        QByteArray status;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            status.append(buffer, int(n));
        ::close(fd);
        const int at = status.indexOf("\nUmask:");
        if (at >= 0) {
            bool ok = false;
            const uint mask = status.mid(at + 7, status.indexOf('\n', at + 1) - at - 7).trimmed().toUInt(&ok, 8);
            if (ok)
                return mode_t(mask & 0777);
        }
    }
    return 022;
}

} // namespace

int openForReading(const QString &path, Owner owner, Result *result)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    Result &r = *result;
    r = examine(native, owner, Kind::File, &st);
    r.path = path;
    if (!r.ok())
        return -1;

    // Non-blocking and, unless a link was allowed, not through one: should the
    // path have changed since it was examined, a FIFO put there in between
    // still cannot hold the program, and the checks are made again on what was opened.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (r.viaLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(native.constData(), flags);
    if (fd < 0) {
        r = failed(Outcome::Unreadable, errno);
        r.path = path;
        return -1;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        r = failed(Outcome::Unreadable, error);
        r.path = path;
        return -1;
    }
    if (!S_ISREG(opened.st_mode) || (owner == Owner::User && opened.st_uid != ::geteuid())) {
        ::close(fd);
        r.outcome = S_ISREG(opened.st_mode) ? Outcome::OwnedByOther : Outcome::NotRegular;
        r.type = opened.st_mode & S_IFMT;
        return -1;
    }
    r.mode = opened.st_mode & 07777;
    return fd;
}

Result read(const QString &path, qint64 maxSize, Owner owner)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    Result r = examine(native, owner, Kind::File, &st);
    r.path = path;
    if (!r.ok())
        return r;
    if (st.st_size > maxSize) {
        r.outcome = Outcome::TooLarge;
        return r;
    }
    const int fd = openForReading(path, owner, &r);
    if (fd < 0)
        return r;
    struct stat opened;
    ::fstat(fd, &opened);

    QByteArray data;
    data.resize(int(qMin<qint64>(maxSize, qMax<qint64>(opened.st_size, 0))) + 1);
    qint64 got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got > maxSize)
                break;
            data.resize(int(qMin<qint64>(maxSize + 1, qint64(data.size()) * 2)));
        }
        const ssize_t n = ::read(fd, data.data() + got, size_t(data.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return failed(Outcome::Unreadable, error);
        }
        if (n == 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got > maxSize) {
        r.outcome = Outcome::TooLarge;
        return r;
    }
    data.truncate(int(got));
    r.data = data;
    r.mode = opened.st_mode & 07777;
    if (r.viaLink)
        r.path = resolvedTarget(native);
    return r;
}

Result write(const QString &path, const QByteArray &data, const WriteOptions &options)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    Result r;
    const bool byName = options.anyName || options.exclusive;
    if (byName) {
        // The name itself is replaced (or kept): nothing there is looked into.
        r.outcome = ::lstat(native.constData(), &st) == 0 ? Outcome::Ok : Outcome::Absent;
    } else {
        r = examine(native, Owner::User, Kind::File, &st);
        if (r.outcome == Outcome::Unreadable)
            r.outcome = Outcome::WriteFailed;
        if ((r.outcome == Outcome::Ok || r.outcome == Outcome::Absent) && plantedFolderLink(path)) {
            r = failed(Outcome::LinkByOther);
            r.viaLink = true;
        }
    }
    r.path = path;
    if (r.outcome != Outcome::Ok && r.outcome != Outcome::Absent)
        return r;
    if (options.exclusive && r.outcome == Outcome::Ok) {
        r.outcome = Outcome::Exists;
        return r;
    }
    const bool existed = r.outcome == Outcome::Ok && !byName;
    // An own link to an own file: the file is replaced, the link stays.
    const QString target = r.viaLink && !byName ? resolvedTarget(native) : path;
    if (target.isEmpty())
        return failed(Outcome::WriteFailed, errno);

    mode_t mode = options.newFileMode;
    if (existed && options.keepMode)
        mode = st.st_mode & 07777;
    else if (options.umaskApplies)
        mode &= ~currentUmask();

    const QByteArray nativeTarget = QFile::encodeName(target);
    QByteArray temp = nativeTarget + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // 0600, never an existing file
    if (fd < 0) {
        Result f = failed(Outcome::WriteFailed, errno);
        f.path = target;
        return f;
    }
    auto abandon = [&](int error) {
        ::unlink(temp.constData());
        Result f = failed(Outcome::WriteFailed, error);
        f.path = target;
        return f;
    };
    // The group of the file it replaces, where the user may give it (best effort).
    if (existed && st.st_gid != ::getegid())
        (void)::fchown(fd, uid_t(-1), st.st_gid);
    // Nothing of the new file is trusted until the disk has taken all of it:
    // write() may stop short (a full disk), fsync() and close() report what
    // the page cache had hidden (ENOSPC, EIO, EDQUOT on network file systems).
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, data) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return abandon(error);
    }
    if (::close(fd) != 0)
        return abandon(errno);

    if (options.exclusive) {
        // link() never replaces: when another process made the file first, it stays.
        const bool linked = ::link(temp.constData(), nativeTarget.constData()) == 0;
        const int error = errno;
        ::unlink(temp.constData());
        if (!linked) {
            Result f = failed(error == EEXIST ? Outcome::Exists : Outcome::WriteFailed, error == EEXIST ? 0 : error);
            f.path = target;
            return f;
        }
    } else if (::rename(temp.constData(), nativeTarget.constData()) != 0) {
        // rename() replaces the name itself: whatever was put there meanwhile,
        // a link included, is replaced, never written through.
        return abandon(errno);
    }
    syncFolder(QFileInfo(target).absolutePath());
    r.outcome = Outcome::Ok;
    r.error = 0;
    r.path = target;
    r.mode = mode;
    return r;
}

Result replace(const QString &path, const QByteArray &data)
{
    return write(path, data, WriteOptions());
}

Result replaceOutput(const QString &path, const QByteArray &data, mode_t newFileMode, bool umaskApplies)
{
    WriteOptions options;
    options.newFileMode = newFileMode;
    options.umaskApplies = umaskApplies;
    options.keepMode = true;
    return write(path, data, options);
}

Result makePrivateFolder(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    Result r;
    r.path = absolute;

    // Create what is missing, from the top down.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), 0700) == 0) {
            // The umask may have taken away the owner's own bits; nothing else is given.
            const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0 || ::fchmod(fd, 0700) != 0) {
                const int error = errno;
                if (fd >= 0)
                    ::close(fd);
                return failed(Outcome::WriteFailed, error);
            }
            ::close(fd);
        } else if (errno != EEXIST) {
            return failed(Outcome::WriteFailed, errno);
        }
    }

    r = inspectFolder(absolute);
    if (r.outcome == Outcome::Absent)
        return failed(Outcome::WriteFailed, ENOENT);
    if (!r.ok())
        return r;
    // A folder others may write into lets them put links and FIFOs in the place of our files.
    if (r.mode & (S_IWGRP | S_IWOTH)) {
        if (::chmod(QFile::encodeName(absolute).constData(), 0700) != 0)
            return failed(Outcome::WriteFailed, errno);
        r.mode = 0700;
    }
    return r;
}

Result inspectFolder(const QString &path)
{
    struct stat st;
    Result r = examine(QFile::encodeName(path), Owner::User, Kind::Folder, &st);
    r.path = path;
    return r;
}

QString errorText(int error, Language language)
{
    if (language == Language::English)
        return QString::fromLocal8Bit(std::strerror(error));
    // The system's own messages are English on most machines; these are the
    // ones a technician meets when saving or reading a file.
    switch (error) {
    case ENOSPC:
        return QStringLiteral("disco cheio");
    case EDQUOT:
        return QStringLiteral("cota de disco esgotada");
    case EROFS:
        return QStringLiteral("sistema de arquivos somente leitura");
    case EACCES:
    case EPERM:
        return QStringLiteral("sem permissão");
    case ENOENT:
        return QStringLiteral("arquivo ou pasta inexistente");
    case ENOTDIR:
        return QStringLiteral("parte do caminho não é uma pasta");
    case EISDIR:
        return QStringLiteral("é uma pasta");
    case ELOOP:
        return QStringLiteral("links simbólicos demais no caminho");
    case ENAMETOOLONG:
        return QStringLiteral("nome longo demais");
    case EIO:
        return QStringLiteral("erro de entrada/saída do disco");
    case EFBIG:
        return QStringLiteral("arquivo grande demais");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("arquivo em uso");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("arquivos abertos demais");
    case ENOMEM:
        return QStringLiteral("memória insuficiente");
    case EXDEV:
        return QStringLiteral("o link leva a outro sistema de arquivos");
    case EBADF:
        return QStringLiteral("descritor de arquivo inválido");
    case EPIPE:
        return QStringLiteral("o leitor fechou a saída");
    default:
        return QStringLiteral("erro do sistema %1 (%2)").arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString typeText(mode_t type, Language language)
{
    const bool en = language == Language::English;
    switch (type) {
    case S_IFIFO:
        return en ? QStringLiteral("a FIFO") : QStringLiteral("um FIFO");
    case S_IFCHR:
    case S_IFBLK:
        return en ? QStringLiteral("a device") : QStringLiteral("um dispositivo");
    case S_IFSOCK:
        return en ? QStringLiteral("a socket") : QStringLiteral("um socket");
    case S_IFDIR:
        return en ? QStringLiteral("a folder") : QStringLiteral("uma pasta");
    case S_IFLNK:
        return en ? QStringLiteral("a symbolic link") : QStringLiteral("um link simbólico");
    case S_IFREG:
        return en ? QStringLiteral("a file") : QStringLiteral("um arquivo");
    case 0:
        return en ? QStringLiteral("a symbolic link to nothing")
                  : QStringLiteral("um link simbólico para um arquivo que não existe");
    default:
        return en ? QStringLiteral("not a regular file") : QStringLiteral("um arquivo especial");
    }
}

QString reason(const Result &result, Language language)
{
    const bool en = language == Language::English;
    switch (result.outcome) {
    case Outcome::Ok:
        return QString();
    case Outcome::Absent:
        return en ? QStringLiteral("does not exist") : QStringLiteral("não existe");
    case Outcome::NotRegular:
        return en ? QStringLiteral("is not a regular file (it is %1); it is left as it is").arg(typeText(result.type, language))
                  : QStringLiteral("não é um arquivo comum (é %1) e fica como está").arg(typeText(result.type, language));
    case Outcome::LinkByOther:
        return en ? QStringLiteral("is a symbolic link of another user; it is not followed")
                  : QStringLiteral("é um link simbólico de outro usuário e não é seguido");
    case Outcome::OwnedByOther:
        if (result.viaLink)
            return en ? QStringLiteral("is a symbolic link to a file of another user; that file is left as it is")
                      : QStringLiteral("é um link simbólico para um arquivo de outro usuário, que fica como está");
        return en ? QStringLiteral("belongs to another user; it is left as it is")
                  : QStringLiteral("pertence a outro usuário e fica como está");
    case Outcome::Unreadable:
        return (en ? QStringLiteral("cannot be read: ") : QStringLiteral("não pode ser lido: "))
               + errorText(result.error, language);
    case Outcome::TooLarge:
        return en ? QStringLiteral("is too large to be read") : QStringLiteral("é grande demais para ser lido");
    case Outcome::WriteFailed:
        return (en ? QStringLiteral("cannot be written: ") : QStringLiteral("não pode ser gravado: "))
               + errorText(result.error, language);
    case Outcome::Exists:
        return en ? QStringLiteral("exists already") : QStringLiteral("já existe");
    }
    return QString();
}

} // namespace SafeFile
