#pragma once

#include <QObject>
#include <QString>

/// The CNPJ check (Cnpj::problem) for the settings dialog, the same one
/// that orv-tools-cli applies.
class CnpjCheck : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// Why text cannot be saved as the company's CNPJ (a Portuguese sentence);
    /// empty for a valid CNPJ and for none at all.
    Q_INVOKABLE QString problem(const QString &text) const;
};
