#pragma once

#include "config/safefile.h"

#include <QString>

#include <sys/types.h>

/// What keeps the settings store from reading or saving, and the file
/// concerned. Its texts name files, never a key or a stored value.
struct StoreProblem
{
    enum class Kind {
        None,
        NoKey,        ///< no key was given to the store
        MalformedKey, ///< [settings] cipher_key, or the key file's content, is not a signed 32-bit integer
        KeyMissing,   ///< values are stored, but the key file is gone
        KeyMismatch,  ///< the key deciphers none of the stored values
        NotRegular,   ///< a FIFO, a device, a socket, a folder or a link to nothing (see type)
        LinkByOther,  ///< a symbolic link that belongs to another user
        OwnedByOther, ///< belongs to another user, or is a link to a file that does (viaLink)
        Unreadable,   ///< see error
        TooLarge,
        WriteFailed,  ///< see error
        Locked,       ///< another process holds the settings file's lock
        ValueTooLong, ///< the value passed the entry's bound (see length, limit); nothing was saved
    };
    enum class Subject { None, SettingsFile, SettingsFolder, KeyFile, Configuration };

    Kind kind = Kind::None;
    Subject subject = Subject::None;
    QString file;       ///< the file concerned; for Configuration, may be empty
    QString storedIn;   ///< KeyMissing, KeyMismatch: the settings file holding the values
    int error = 0;      ///< errno, for Unreadable and WriteFailed
    mode_t type = 0;    ///< NotRegular: the S_IFMT bits found (0: a link to nothing)
    bool viaLink = false;
    qint64 length = 0;  ///< ValueTooLong: the value's length
    qint64 limit = 0;   ///< ValueTooLong: the most the entry keeps
    bool inBytes = false; ///< ValueTooLong: length and limit count UTF-8 bytes, not characters

    bool isNone() const { return kind == Kind::None; }
    explicit operator bool() const { return !isNone(); }

    /// The problem of a file check; None when it passed (or found nothing).
    static StoreProblem fromFile(const SafeFile::Result &result, Subject subject, const QString &file);
    static StoreProblem of(Kind kind, Subject subject, const QString &file = QString());

    /// One English sentence, for the log and the command-line tool.
    QString logText() const;
    /// One Portuguese sentence, for the settings dialog.
    QString dialogText() const;
};
