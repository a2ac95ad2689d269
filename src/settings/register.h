#pragma once

#include "settings/cipherkey.h"
#include "settings/storeproblem.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class IniDocument;

/// The activation parameters (activation code, company CNPJ, certificate type,
/// federal unit) in the user's settings, each enciphered with SimpleCrypt.
/// Every call opens the settings, reads or writes one entry and closes them
/// again; no value is kept in memory.
///
/// Nothing is lost in silence: a save is refused, leaving every file as it
/// was, when the settings file is not a regular file of the user's, when the
/// key is unusable, when the key file is missing while values are stored, or
/// when the key deciphers none of the stored values (a new key, or this one,
/// would leave them unreadable for good). problem() says which, naming the
/// file; reset() is the way to start afresh. A value longer than its entry
/// keeps (4096 UTF-8 bytes for the activation code, 18 characters for the
/// others, the size of their fields) is refused too.
class Register : public QObject
{
    Q_OBJECT

public:
    /// A store without a cipher key: reads answer as for undecipherable
    /// entries and saves write nothing.
    explicit Register(QObject *parent = nullptr);
    explicit Register(const CipherKey &key, QObject *parent = nullptr);

    /// The settings file (ORV-TOOLS.conf in the DIVEZ-IV folder of the user's configuration).
    static QString settingsFilePath();
    /// Its folder, where the cipher key file lives too.
    static QString settingsFolder();

    /// What keeps the store from being used now; None when nothing does.
    StoreProblem status() const;
    /// status() as one Portuguese sentence naming the file concerned; empty
    /// when the store is usable.
    Q_INVOKABLE QString problem() const;
    /// Removes the stored values from the user's settings file, then makes a
    /// new key (only the values when the key is configured). True on success.
    Q_INVOKABLE bool reset();

    /// Why the key cannot encipher or decipher, in English; empty while it can.
    /// Never holds the key.
    QString keyProblem() const;
    /// Whether the last save reached the settings file, and if not, why.
    bool lastSaveSucceeded() const { return m_lastSaveSucceeded; }
    StoreProblem lastSaveProblem() const { return m_lastSaveProblem; }
    /// Why the last save was refused, in Portuguese, naming the file and the
    /// reason (a full disk, a read-only file system...); empty after a save that was kept.
    Q_INVOKABLE QString lastSaveProblemText() const { return m_lastSaveProblem.dialogText(); }
    /// Why the last reset failed.
    StoreProblem lastResetProblem() const { return m_lastResetProblem; }
    const CipherKey &cipherKey() const { return m_key; }

public slots:
    void saveActivationCode(const QString &data);
    QString readActivationCode();
    void saveUF(const QString &data);
    void saveCertType(const QString &data);
    void saveCnpjCompany(const QString &data);
    QString readCNPJCompany();
    int readCertType();
    int readUF();

private:
    struct Stored;
    Stored loadStored() const;
    StoreProblem keyProblemFor(const Stored &stored, const CipherKey::Loaded &key) const;
    StoreProblem saveProblem(const QString &entry, const QString &data);
    StoreProblem lengthProblem(const QString &entry, const QString &data) const;
    StoreProblem resetLargeFile(const QString &path);

    void save(const QString &entry, const QString &data);
    /// The deciphered entry ("" when undecipherable); nothing when it was never saved.
    std::optional<QString> read(const QString &entry);
    int readLeadingNumber(const QString &entry);

    CipherKey m_key;
    bool m_lastSaveSucceeded = false;
    StoreProblem m_lastSaveProblem;
    StoreProblem m_lastResetProblem;
    const QString m_organisation = QStringLiteral("DIVEZ-IV");
    const QString m_application = QStringLiteral("ORV-TOOLS");
    const QString m_group = QStringLiteral("GROUP_SETTINGS");
    const QString m_activationCodeKey = QStringLiteral("ACTIVATION_COD");
    const QString m_cnpjCompanyKey = QStringLiteral("CNPJ_COMPANY");
    const QString m_certTypeKey = QStringLiteral("CERT_TYPE");
    const QString m_ufKey = QStringLiteral("UF_FED");
};
