/*
 * Passes the dialog's text unchanged to Cnpj::problem and keeps no state.
 */
#include "app/cnpjcheck.h"

#include "settings/cnpj.h"

QString CnpjCheck::problem(const QString &text) const
{
    return Cnpj::problem(text);
}
