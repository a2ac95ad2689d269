#pragma once

#include "settings/cipherkey.h"

#include <QObject>
#include <QString>

#include <optional>

/// The activation parameters (activation code, company CNPJ, certificate type,
/// federal unit) in the user's settings, each enciphered with SimpleCrypt.
/// Every call opens the settings, reads or writes one entry and closes them
/// again; no value is kept in memory. Without a usable key (a malformed
/// cipher_key, a damaged key file, none given) saves write nothing, stored
/// entries read as undecipherable ("" or 0) and absent ones as absent.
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
    /// Why the store cannot encipher or decipher, empty while it can; never holds the key.
    QString keyProblem() const { return m_key.problem(); }
    /// Whether the last save reached the settings file.
    bool lastSaveSucceeded() const { return m_lastSaveSucceeded; }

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
    void save(const QString &entry, const QString &data);
    /// The deciphered entry ("" when undecipherable); nothing when it was never saved.
    std::optional<QString> read(const QString &entry);
    int readLeadingNumber(const QString &entry);

    CipherKey m_key;
    bool m_lastSaveSucceeded = false;
    const QString m_organisation = QStringLiteral("DIVEZ-IV");
    const QString m_application = QStringLiteral("ORV-TOOLS");
    const QString m_group = QStringLiteral("GROUP_SETTINGS");
    const QString m_activationCodeKey = QStringLiteral("ACTIVATION_COD");
    const QString m_cnpjCompanyKey = QStringLiteral("CNPJ_COMPANY");
    const QString m_certTypeKey = QStringLiteral("CERT_TYPE");
    const QString m_ufKey = QStringLiteral("UF_FED");
};
