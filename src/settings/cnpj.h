#pragma once

#include <QString>

/// The company's CNPJ as the technician types it: 14 digits, with or without
/// the punctuation of "99.999.999/9999-99", whose last two are check digits
/// (modulo 11). The settings dialog and orv-tools-cli both refuse what fails here.
namespace Cnpj {

enum class Verdict {
    Valid,
    Empty,            ///< no digit at all (the mask's punctuation alone counts as empty)
    Incomplete,       ///< fewer than 14 digits
    TooLong,          ///< more than 14 digits
    NotDigits,        ///< something other than digits, ".", "/", "-" and blanks
    RepeatedDigits,   ///< one digit 14 times: passes the arithmetic, is no CNPJ
    WrongCheckDigits,
};

/// The digits of text once ".", "/", "-" and blanks are left out.
QString digits(const QString &text);
Verdict check(const QString &text);
/// A Portuguese sentence saying what is wrong; empty for Valid.
QString describe(Verdict verdict, const QString &text);
/// Why text cannot be stored as the CNPJ: empty when it can, that is when it
/// is a valid CNPJ or holds nothing (which clears the stored one).
QString problem(const QString &text);

} // namespace Cnpj
