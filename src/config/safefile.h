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
    LinkByOther,  ///< a symbolic link that belongs to another user
    OwnedByOther, ///< the file, or the target of the link, belongs to another user
    Unreadable,   ///< see Result::error
    TooLarge,
    WriteFailed,  ///< see Result::error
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
/// Gives path the content data, through a private (0600) new file renamed over
/// it. Path must be absent or a regular file of the user, or the user's own
/// link to one (the target is then replaced).
Result replace(const QString &path, const QByteArray &data);
/// Makes path exist as a folder of the user: missing folders are created 0700
/// whatever the umask, and the last one, when others may write into it, is
/// narrowed to 0700.
Result makePrivateFolder(const QString &path);
/// Whether path is a folder of the user (reached through the user's own links
/// only), without changing anything; NotRegular when it is something else.
Result inspectFolder(const QString &path);

} // namespace SafeFile
