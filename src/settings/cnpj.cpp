/*
 * Judges a typed CNPJ: separators are stripped, then the rest is tested for being empty, for
 * foreign characters, for its length, for one repeated digit and last for its two check digits,
 * and the first test that fails gives the verdict. describe() turns a verdict into a sentence, and
 * problem() joins the two for a caller that accepts an empty field.
 */
#include "settings/cnpj.h"

namespace Cnpj {

namespace {

const int kLength = 14;

bool isSeparator(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('-') || c.isSpace();
}

bool isAsciiDigit(QChar c)
{
    // QChar::isDigit() would also take digits of other scripts, for which the subtraction of '0'
    // in checkDigit() gives no value from 0 to 9.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The check digit over the first `count` digits: weights 2..9 from the right, repeating.
int checkDigit(const QString &digits, int count)
{
    // For 112223330001 the sum is 102, the rest 3 and the digit 8; with that 8 appended, the sum
    // is 120, the rest 10 and the digit 1. A rest of 0 or 1 would give 11 or 10, which is no
    // single digit, so it becomes 0.
    int sum = 0;
    int weight = 2;
    for (int i = count - 1; i >= 0; --i) {
        sum += (digits.at(i).unicode() - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
}

} // namespace

QString digits(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (!isSeparator(c))
            out.append(c);
    }
    return out;
}

Verdict check(const QString &text)
{
    const QString d = digits(text);
    if (d.isEmpty())
        return Verdict::Empty;
    for (const QChar c : d) {
        if (!isAsciiDigit(c))
            return Verdict::NotDigits;
    }
    if (d.size() < kLength)
        return Verdict::Incomplete;
    if (d.size() > kLength)
        return Verdict::TooLong;
    // Fourteen zeros would pass the arithmetic below: sum 0, rest 0, digit 0.
    if (d.count(d.at(0)) == kLength)
        return Verdict::RepeatedDigits;
    if (checkDigit(d, 12) != d.at(12).unicode() - '0' || checkDigit(d, 13) != d.at(13).unicode() - '0')
        return Verdict::WrongCheckDigits;
    return Verdict::Valid;
}

QString describe(Verdict verdict, const QString &text)
{
    switch (verdict) {
    case Verdict::Valid:
        return QString();
    case Verdict::Empty:
        return QStringLiteral("CNPJ vazio.");
    case Verdict::Incomplete:
        return QStringLiteral("CNPJ incompleto: tem %1 dos 14 algarismos.").arg(digits(text).size());
    case Verdict::TooLong:
        return QStringLiteral("CNPJ inválido: tem %1 algarismos; um CNPJ tem 14.").arg(digits(text).size());
    case Verdict::NotDigits:
        return QStringLiteral("CNPJ inválido: use só os 14 algarismos, com ou sem a pontuação "
                              "(99.999.999/9999-99).");
    case Verdict::RepeatedDigits:
        return QStringLiteral("CNPJ inválido: 14 algarismos iguais não formam um CNPJ.");
    case Verdict::WrongCheckDigits:
        return QStringLiteral("CNPJ inválido: os dígitos verificadores (os dois últimos) não conferem. "
                              "Confira o número digitado.");
    }
    return QString();
}

QString problem(const QString &text)
{
    const Verdict verdict = check(text);
    return verdict == Verdict::Empty ? QString() : describe(verdict, text);
}

} // namespace Cnpj
