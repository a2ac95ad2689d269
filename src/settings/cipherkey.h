#pragma once

#include "config/configuration.h"

#include <QString>

#include <optional>

/// The settings cipher key: the configured one, or else a random key made on
/// first need and kept in its own file (mode 0600) beside the settings file.
/// A malformed configured key is an error that never falls back to another
/// key, since entries would then look lost.
class CipherKey
{
public:
    /// No key at all: nothing can be enciphered or deciphered.
    CipherKey() = default;
    static CipherKey configured(qint32 key);
    /// The key kept in the key file of this folder, made on first save.
    static CipherKey keyFileIn(const QString &folder);
    static CipherKey unusable(const QString &problem);
    /// The key for the configuration's cipher_key state and value.
    static CipherKey resolve(Configuration::CipherKeyState state, qint32 key, const QString &folder);

    static QString keyFileName() { return QStringLiteral("orv-tools.key"); }
    /// Empty unless the key lives in a key file.
    QString keyFilePath() const;

    /// The key to decipher with. Never makes a key file: a fresh key could not
    /// read anything already stored.
    std::optional<qint32> forReading();
    /// The key to encipher with, making the key file when there is none yet.
    std::optional<qint32> forWriting();
    /// Why the last request got no key; empty when none failed. Never holds the key.
    QString problem() const { return m_problem; }

private:
    enum class Kind { None, Configured, KeyFile, Unusable };

    std::optional<qint32> fromKeyFile(bool create);
    bool makeKeyFile();

    Kind m_kind = Kind::None;
    qint32 m_key = 0;
    bool m_loaded = false;
    QString m_folder;
    QString m_problem = QStringLiteral("no cipher key was given to the settings store");
};
