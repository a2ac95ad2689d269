#pragma once

#include "config/configuration.h"
#include "settings/storeproblem.h"

#include <QString>

#include <optional>

/// Where the settings cipher key comes from: the configuration, or else a
/// random key made on first need and kept in its own file (mode 0600) beside
/// the settings file. The key file is read anew on every use, so another
/// process's new key is seen at once. A malformed configured key is an error
/// that never falls back to another key, since entries would then look lost.
class CipherKey
{
public:
    enum class Source { None, Configured, Malformed, KeyFile };

    /// No key at all: nothing can be enciphered or deciphered.
    CipherKey() = default;
    static CipherKey configured(qint32 key, const QString &configurationFile = QString());
    /// The key kept in the key file of this folder, made on first save.
    static CipherKey keyFileIn(const QString &folder);
    /// A configured key that is not a signed 32-bit integer.
    static CipherKey malformed(const QString &configurationFile = QString());
    /// The key for the configuration's cipher_key state and value.
    static CipherKey resolve(Configuration::CipherKeyState state, qint32 key, const QString &folder,
                             const QString &configurationFile = QString());

    static QString keyFileName() { return QStringLiteral("orv-tools.key"); }
    Source source() const { return m_source; }
    /// Empty unless the key lives in a key file.
    QString keyFilePath() const;
    /// The configuration that gave the key (Configured, Malformed); may be empty.
    QString configurationFile() const { return m_configurationFile; }

    struct Loaded
    {
        std::optional<qint32> key;
        /// Why there is no key; None with no key means the key file is not made yet.
        StoreProblem problem;
    };
    /// The key as it is now. Never makes a key file: a fresh key could not
    /// read anything already stored.
    Loaded load() const;
    /// Makes the key file when there is none (another process's new key wins).
    StoreProblem create() const;
    /// Puts a new key in the key file's place, whatever is there now.
    StoreProblem renew() const;

private:
    StoreProblem write(bool replacing) const;

    Source m_source = Source::None;
    qint32 m_key = 0;
    QString m_folder;
    QString m_configurationFile;
};
