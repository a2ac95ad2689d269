#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

/// Reading and replacing the program's own files (its configuration, the
/// user's settings and the settings key) so that nothing another user put in
/// their place is ever written or blocks the program: a FIFO, a device or a
/// folder is never opened; for the user's own files a symbolic link is
/// followed only when the link and its target both belong to the user; a file
/// is replaced by a new one renamed over it, never rewritten in place.
namespace SafeFile {

enum class Outcome {
    Ok,
    Absent,       ///< nothing at the path
    NotRegular,   ///< a FIFO, a device, a socket, a folder, or a link to nothing (see Result::type)
    LinkByOther,  ///< a symbolic link that belongs to another user (for write(), also a
                  ///< folder on the way reached through one planted in a sticky folder)
    OwnedByOther, ///< the file, or the target of the link, belongs to another user
    Unreadable,   ///< see Result::error
    TooLarge,
    WriteFailed,  ///< see Result::error
    Exists,       ///< write() with WriteOptions::exclusive: something is at the path already; nothing was written
};

/// Whose files may be read.
enum class Owner {
    User,   ///< only the user's own (settings, key)
    Anyone, ///< any owner (a configuration installed under /etc)
};

struct Result
{
    Outcome outcome = Outcome::Absent;
    int error = 0;        ///< errno for Unreadable and WriteFailed
    mode_t type = 0;      ///< NotRegular: the S_IFMT bits of what was found; 0 for a link to nothing
    mode_t mode = 0;      ///< Ok: the permission bits of the file
    bool viaLink = false; ///< the path is a symbolic link
    QByteArray data;      ///< read(): the content
    QString path;         ///< the file actually read or replaced (the target of a followed link)

    bool ok() const { return outcome == Outcome::Ok; }
};

/// The content of path when it is a regular file of at most maxSize bytes
/// (and, for Owner::User, the user's own, reached through the user's own
/// links only).
Result read(const QString &path, qint64 maxSize, Owner owner);
/// Opens path for reading under the same checks as read(), whatever its size,
/// for a caller that streams it; the descriptor (or -1) is the caller's to
/// close. result says why when it is -1.
int openForReading(const QString &path, Owner owner, Result *result);
/// How write() makes and places the new file.
struct WriteOptions
{
    mode_t newFileMode = 0600;  ///< the permission bits of a file that did not exist
    bool umaskApplies = false;  ///< newFileMode is narrowed by the umask, as for any file a program creates
    bool keepMode = false;      ///< an existing file keeps its permission bits; else it gets newFileMode
    /// Whatever is at the path (a FIFO, a device, any link) is replaced by name,
    /// never followed nor opened: for a file of the program's own that must be
    /// made anew whatever was put there.
    bool anyName = false;
    /// Nothing is replaced: when something is at the path already, nothing is
    /// written and the outcome is Exists.
    bool exclusive = false;
};

/// The one way the programs write a file: the whole content goes to a new
/// file beside the target, is flushed to the disk, and only then renamed over
/// the target, so that any failure (a full disk, a read-only mount, an I/O
/// error) leaves the old file as it was. Unless options.anyName, path must be
/// absent or a regular file of the user, or the user's own link (every link
/// of the chain the user's) to one, which is then replaced while the link
/// stays; a link of another user (as one planted in a sticky folder such as
/// /tmp), a device, a FIFO or a folder is refused and left alone.
Result write(const QString &path, const QByteArray &data, const WriteOptions &options);
/// write() of a private (0600) file: the settings and the key.
Result replace(const QString &path, const QByteArray &data);
/// write() of a report or a saved text: an existing file keeps its mode, a new
/// one gets newFileMode (narrowed by the umask when umaskApplies).
Result replaceOutput(const QString &path, const QByteArray &data, mode_t newFileMode, bool umaskApplies);

enum class Language { English, Portuguese };
/// Why the operation failed, for people: "is not a regular file (it is a
/// FIFO)", "não pode ser gravado: disco cheio"... without the path. Empty for Ok.
QString reason(const Result &result, Language language);
/// The system's error in words; the Portuguese ones are the program's own.
QString errorText(int error, Language language);
/// What a file type (S_IFMT bits; 0 for a link to nothing) is called.
QString typeText(mode_t type, Language language);
/// Makes path exist as a folder of the user: missing folders are created 0700
/// whatever the umask, and the last one, when others may write into it, is
/// narrowed to 0700.
Result makePrivateFolder(const QString &path);
/// Whether path is a folder of the user (reached through the user's own links
/// only), without changing anything; NotRegular when it is something else.
Result inspectFolder(const QString &path);

} // namespace SafeFile
