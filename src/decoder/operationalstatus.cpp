// The 23 fields of the operational status (indices 5 to 27 of the return
// string) and the verdicts drawn from them.
//
// Thresholds:
// - certificate: failure once expired (before today), warning from 29 days
//   left down to expiring today;
// - memory in use: warning from 80 %, failure from 95 % (the module stops
//   storing documents when it is full, so the last few per cent matter);
// - module clock against the reference (the NTP server's time when its
//   figures are known, else this machine's): warning beyond 5 minutes,
//   failure beyond 1 hour (documents would carry a visibly wrong time).

#include "decoder/decoder_p.h"
#include "decoder/decoderlog.h"

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace DecoderDetail {

namespace {

// Exclusive bound: certificateVerdict tests days < 30, so 29 days left gives a warning and 30 days
// left is still Ok.
constexpr int kCertificateWarningDays = 30;
// Both memory limits are inclusive and are compared with the unrounded percentage: 79.99 is Ok,
// 80.0 warns and 95.0 fails.
constexpr double kMemoryWarningPercent = 80.0;
constexpr double kMemoryFailurePercent = 95.0;
// Both clock limits are exclusive and apply to the absolute difference: a module exactly 300 s off
// is Ok, 301 s ahead or behind warns, and 3600 s still warns.
constexpr double kClockWarningSeconds = 300.0;
constexpr double kClockFailureSeconds = 3600.0;

// Selects the check in fits() and the formatting in shown(). A new enumerator needs a case in
// fits(), otherwise its fields end at the final return false and are reported as malformed;
// shown() falls back to the raw text.
enum class Type { Text, Digits, IPv4, Mac, LanStatus, Battery, Memory, DateTime, Date, OperationState };

// One row of the table below: the position in the split return string, the key under which the
// field is added to the answer, the label for people (UTF-8, so it is converted with fromUtf8) and
// the expected format.
struct StatusField
{
    int index;
    const char *key;
    const char *label;
    Type type;
};

// The indices must stay between 5 and 27, because they subscript Values directly without a bounds
// check. The order of the rows is the order in which the fields are added to the answer.
const StatusField kFields[] = {
    {5, "serial", "Número de série", Type::Text},
    {6, "lanType", "Tipo de rede (LAN)", Type::Text},
    {7, "lanIp", "IP da LAN", Type::IPv4},
    {8, "lanMac", "MAC da LAN", Type::Mac},
    {9, "lanMask", "Máscara de rede", Type::IPv4},
    {10, "lanGateway", "Gateway", Type::IPv4},
    {11, "dns1", "DNS primário", Type::IPv4},
    {12, "dns2", "DNS secundário", Type::IPv4},
    {13, "lanStatus", "Status da LAN", Type::LanStatus},
    {14, "battery", "Nível da bateria", Type::Battery},
    {15, "memoryTotal", "Memória total", Type::Memory},
    {16, "memoryUsed", "Memória usada", Type::Memory},
    {17, "moduleTime", "Data e hora do módulo", Type::DateTime},
    {18, "softwareVersion", "Versão do software", Type::Text},
    {19, "layoutVersion", "Versão do leiaute", Type::Text},
    {20, "lastDocument", "Último documento emitido", Type::Digits},
    {21, "firstListed", "Primeiro documento armazenado", Type::Digits},
    {22, "lastListed", "Último documento armazenado", Type::Digits},
    {23, "lastDocumentTime", "Data e hora do último documento", Type::DateTime},
    {24, "lastTransmission", "Data e hora da última transmissão", Type::DateTime},
    {25, "certificateIssued", "Emissão do certificado", Type::Date},
    {26, "certificateExpires", "Vencimento do certificado", Type::Date},
    {27, "operationState", "Estado de operação", Type::OperationState},
};
// Positions 0 to 4 come before the status fields, so the first five slots of Values stay empty and
// a field's index can be used as its subscript.
constexpr int kFirst = 5;
constexpr int kCount = 23;
// tailScore() relies on this position through its literal 21: the two readings agree up to there.
// Change both together.
constexpr int kOftenMissing = 22;

// Folds a word from the module into the form the comparisons below use: " Não conectado " becomes
// "NAO_CONECTADO" and "médio" becomes "MEDIO". Each space becomes one underscore, so two spaces in
// the middle would no longer match.
QString upperPlain(const QString &text)
{
    QString s = text.trimmed().toUpper();
    // Runs after toUpper(), so replacing the capital letters also covers ã and é. These are the
    // two accents that the compared words can carry.
    s.replace(QChar(0x00C3), QLatin1Char('A')); // Ã
    s.replace(QChar(0x00C9), QLatin1Char('E')); // É
    s.replace(QLatin1Char(' '), QLatin1Char('_'));
    return s;
}

// Three outcomes: connected, not connected, and nullopt for a word that is not known, which fits()
// reports as malformed and lanVerdict() as unreadable.
std::optional<bool> lanConnected(const QString &text)
{
    const QString s = upperPlain(text);
    if (s == QLatin1String("CONECTADO"))
        return true;
    if (s == QLatin1String("NAO_CONECTADO") || s == QLatin1String("DESCONECTADO"))
        return false;
    return std::nullopt;
}

// 0 high, 1 medium, 2 low
std::optional<int> batteryLevel(const QString &text)
{
    const QString s = upperPlain(text);
    if (s == QLatin1String("ALTO"))
        return 0;
    if (s == QLatin1String("MEDIO"))
        return 1;
    if (s == QLatin1String("BAIXO"))
        return 2;
    return std::nullopt;
}

// Accepts exactly one character from 0 to 4 after trimming, so "04" and "5" give nullopt.
// operationStateName() depends on that range.
std::optional<int> operationState(const QString &text)
{
    const QString s = text.trimmed();
    if (s.size() == 1 && s.at(0) >= QLatin1Char('0') && s.at(0) <= QLatin1Char('4'))
        return s.at(0).unicode() - '0';
    return std::nullopt;
}

// The text after the switch stands for state 4. Callers pass only values that came from
// operationState(), so no other number gets there.
QString operationStateName(int state)
{
    switch (state) {
    case 0:
        return QStringLiteral("desbloqueado");
    case 1:
        return QStringLiteral("bloqueado pela SEFAZ");
    case 2:
        return QStringLiteral("bloqueado pelo contribuinte");
    case 3:
        return QStringLiteral("bloqueio autônomo");
    default:
        break;
    }
    return QStringLiteral("bloqueado para desativação");
}

bool isIPv4(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        if (p.size() > 3 || !isDigits(p) || p.toInt() > 255)
            return false;
    }
    return true;
}

// Takes six pairs of hexadecimal digits separated by colons or hyphens, even mixed, or twelve
// digits with no separator.
bool isMac(const QString &text)
{
    static const QRegularExpression mac(
        QStringLiteral("^([0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}$|^[0-9A-Fa-f]{12}$"));
    return mac.match(text.trimmed()).hasMatch();
}

// Number and unit are kept apart until memoryVerdict() has both figures, because a figure without
// a unit borrows the unit of the other one.
struct Amount
{
    double number = 0;
    double unit = 0; // bytes per unit; 0 when no unit was written
};

// Splits a figure such as "1,5 GB" into number 1.5 and unit 1073741824 (1024 to the power 3). When
// it returns false, *a may already hold the number, so callers must not use it then.
bool parseMemory(const QString &text, Amount *a)
{
    // One decimal separator at most, point or comma, and no sign: "1.024,5" and "-3 MB" do not
    // match. The unit is taken as any run of letters and checked further down.
    static const QRegularExpression amount(
        QStringLiteral("^([0-9]+(?:[.,][0-9]+)?)\\s*([A-Za-z]*)$"));
    const QRegularExpressionMatch m = amount.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    QString number = m.captured(1);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    a->number = number.toDouble(&ok);
    if (!ok || !std::isfinite(a->number))
        return false;
    const QString unit = m.captured(2).toLower();
    if (unit.isEmpty()) {
        // Zero marks "no unit written" and differs from an explicit "b", whose unit is 1.
        a->unit = 0;
        return true;
    }
    // b, k, kb, kib, kbyte, kbytes, m, mb, ... and bytes
    static const QRegularExpression units(QStringLiteral("^([kmgt]?)(?:i?b|bytes?)?$"));
    const QRegularExpressionMatch u = units.match(unit);
    if (!u.hasMatch())
        return false;
    // The position in "kmgt" plus one is the power of 1024: "mb" captures "m" at position 1 and
    // gives power 2, while "bytes" captures nothing and gives power 0, a unit of 1. "MB" and "MiB"
    // therefore mean the same.
    const int power = u.captured(1).isEmpty() ? 0 : int(QStringLiteral("kmgt").indexOf(u.captured(1))) + 1;
    a->unit = std::pow(1024.0, power);
    return true;
}

// The caller trims first. The length test fixes the fourteen digits, and the parse then refuses
// impossible values such as month 13 or hour 25.
bool isDateTime(const QString &text)
{
    return text.size() == 14 && QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmss")).isValid();
}

bool isDate(const QString &text)
{
    return text.size() == 8 && QDate::fromString(text, QStringLiteral("yyyyMMdd")).isValid();
}

// Uses the same parsers as the verdicts, so a field accepted here can also be judged there.
// tailScore() uses it as well to choose between the two readings, so loosening a check also
// affects that choice.
bool fits(Type type, const QString &text)
{
    switch (type) {
    case Type::Text:
        // Free text has no format to compare with; it is refused only when blank or when
        // hasReplacementCharacter() reports it.
        return !text.trimmed().isEmpty() && !hasReplacementCharacter(text);
    case Type::Digits:
        return isDigits(text.trimmed());
    case Type::IPv4:
        return isIPv4(text);
    case Type::Mac:
        return isMac(text);
    case Type::LanStatus:
        return lanConnected(text).has_value();
    case Type::Battery:
        return batteryLevel(text).has_value();
    case Type::Memory: {
        Amount ignored;
        return parseMemory(text, &ignored);
    }
    case Type::DateTime:
        return isDateTime(text.trimmed());
    case Type::Date:
        return isDate(text.trimmed());
    case Type::OperationState:
        return operationState(text).has_value();
    }
    return false;
}

// Call it only after fits() returned true for the same type and text: the operation state is
// dereferenced without a check, and an invalid date would format to an empty string.
// "20300131235959" becomes "31/01/2030 23:59:59".
QString shown(Type type, const QString &text)
{
    const QString t = text.trimmed();
    switch (type) {
    case Type::DateTime:
        return QDateTime::fromString(t, QStringLiteral("yyyyMMddHHmmss")).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case Type::Date:
        return QDate::fromString(t, QStringLiteral("yyyyMMdd")).toString(QStringLiteral("dd/MM/yyyy"));
    case Type::OperationState:
        return t + QStringLiteral(" — ") + operationStateName(*operationState(t));
    default:
        break;
    }
    return text;
}

// The status values by field index; a field absent from the answer is missing.
using Values = std::array<std::optional<QString>, kFirst + kCount>;

// How many of the fields after 21 fit their type in this reading: the two
// readings (all 23 fields, or field 22 left out) differ only there.
int tailScore(const Values &v)
{
    int score = 0;
    for (const StatusField &f : kFields) {
        // Fields 22 to 27 can count, so the score runs from 0 to 6. An empty value earns nothing,
        // which makes a reading that shifts the last value into the right place win over one that
        // leaves a gap.
        if (f.index > 21 && v[f.index] && !v[f.index]->isEmpty() && fits(f.type, *v[f.index]))
            ++score;
    }
    return score;
}

// With without22 set, field 22 stays nullopt and the later fields are taken one place earlier:
// field 23 comes from fields[22] and field 27 from fields[26].
Values read(const QStringList &fields, bool without22)
{
    Values v;
    for (int index = kFirst; index < kFirst + kCount; ++index) {
        int at = index;
        if (without22) {
            if (index == kOftenMissing)
                continue;
            if (index > kOftenMissing)
                at = index - 1;
        }
        // A short list is no error: the fields beyond its end stay nullopt and are reported as
        // absent later.
        if (at < fields.size())
            v[index] = fields.at(at);
    }
    return v;
}

QString dateText(const QDate &d)
{
    return d.toString(QStringLiteral("dd/MM/yyyy"));
}

// Expects a count that is not negative; certificateVerdict() negates the days of an expired
// certificate before calling.
QString daysText(qint64 days)
{
    return days == 1 ? QStringLiteral("1 dia") : QStringLiteral("%1 dias").arg(days);
}

// A verdict whose field (subject) was not sent or could not be read.
void unreadable(DecodedAnswer &answer, const char *key, const QString &label, const QString &subject,
                const std::optional<QString> &value, const char *notGiven = "não informado")
{
    // A missing or blank value gives the notGiven wording, anything else is quoted as illegible.
    // notGiven is a parameter because the Portuguese word must agree with the subject: "não
    // informada" for memory, "não informadas" for date and time.
    const QString text = (!value || value->trimmed().isEmpty())
                              ? QStringLiteral("%1 %2").arg(subject, QString::fromUtf8(notGiven))
                              : QStringLiteral("%1 ilegível: “%2”").arg(subject, *value);
    addVerdict(answer, QLatin1String(key), label, VerdictLevel::Warning, text, std::nullopt, QString());
}

// A figure that is no number (NaN), is infinite or overflowed on the way: it
// gives no verdict and no value, so that no metric is written from it.
void invalidFigure(DecodedAnswer &answer, const char *key, const QString &label, const QString &detail)
{
    addVerdict(answer, QLatin1String(key), label, VerdictLevel::Warning,
               QStringLiteral("%1: valor inválido (%2)").arg(label, detail), std::nullopt, QString());
}

// Far beyond any real clock difference, and well inside what a qint64 of seconds holds.
constexpr double kLargestOffsetSeconds = 1e12;

// The limit is inclusive and holds for both signs. Passing this test is what permits the later
// rounding into a qint64.
bool usable(double figure, double largest)
{
    return std::isfinite(figure) && std::fabs(figure) <= largest;
}

// Counts calendar days, so the time of day plays no part. For a certificate that ran out two days
// ago days is -2: the text says "há 2 dias", the level is Failure, and the value reported stays
// -2.
void certificateVerdict(const Values &v, const DecoderContext &context, DecodedAnswer &answer)
{
    const QString label = QStringLiteral("Certificado");
    const std::optional<QString> &raw = v[26];
    if (!raw || !isDate(raw->trimmed())) {
        unreadable(answer, "certificate", label, QStringLiteral("Vencimento do certificado"), raw);
        return;
    }
    const QDate expires = QDate::fromString(raw->trimmed(), QStringLiteral("yyyyMMdd"));
    const qint64 days = context.now.date().daysTo(expires);
    VerdictLevel level = VerdictLevel::Ok;
    QString text;
    if (days < 0) {
        level = VerdictLevel::Failure;
        text = QStringLiteral("Certificado vencido em %1 (há %2)").arg(dateText(expires), daysText(-days));
    } else if (days == 0) {
        level = VerdictLevel::Warning;
        text = QStringLiteral("Certificado vence hoje (%1)").arg(dateText(expires));
    } else if (days < kCertificateWarningDays) {
        level = VerdictLevel::Warning;
        text = QStringLiteral("Certificado vence em %1 (%2)").arg(daysText(days), dateText(expires));
    } else {
        text = QStringLiteral("Certificado válido até %1 (faltam %2)").arg(dateText(expires), daysText(days));
    }
    addVerdict(answer, QStringLiteral("certificate"), label, level, text, double(days), QStringLiteral("days"));
}

// The checks run from the raw text to the quotient: each figure must parse, both must be finite in
// bytes, and the total must be positive and at least the used amount. Only then is the division
// meaningful and the ratio between 0 and 1.
void memoryVerdict(const Values &v, DecodedAnswer &answer)
{
    const QString label = QStringLiteral("Memória");
    Amount total;
    Amount used;
    if (!v[15] || !parseMemory(*v[15], &total)) {
        unreadable(answer, "memory", label, QStringLiteral("Memória total"), v[15], "não informada");
        return;
    }
    if (!v[16] || !parseMemory(*v[16], &used)) {
        unreadable(answer, "memory", label, QStringLiteral("Memória usada"), v[16], "não informada");
        return;
    }
    // A bare number counts in the unit written beside the other figure.
    const double totalUnit = total.unit > 0 ? total.unit : (used.unit > 0 ? used.unit : 1);
    // With a total of "8 GB" and a used figure of "2", the used one counts as 2 GB and the result
    // is 25 %. If neither has a unit, both count as bytes, which leaves the ratio unaffected.
    const double usedUnit = used.unit > 0 ? used.unit : totalUnit;
    const double totalBytes = total.number * totalUnit;
    const double usedBytes = used.number * usedUnit;
    // Figures such as 10^300 TB overflow to infinity, and infinity over infinity is NaN.
    if (!std::isfinite(totalBytes) || !std::isfinite(usedBytes)) {
        invalidFigure(answer, "memory", label,
                      QStringLiteral("%1 usados de %2").arg(v[16]->trimmed(), v[15]->trimmed()));
        return;
    }
    // A total of zero must stop here, before it becomes the divisor below.
    if (!(totalBytes > 0) || usedBytes > totalBytes) {
        addVerdict(answer, QStringLiteral("memory"), label, VerdictLevel::Warning,
                   QStringLiteral("Memória com valores incoerentes: %1 usados de %2").arg(*v[16], *v[15]),
                   std::nullopt, QString());
        return;
    }
    const double ratio = usedBytes / totalBytes;
    const double percent = ratio * 100.0;
    if (!std::isfinite(ratio) || !std::isfinite(percent)) {
        invalidFigure(answer, "memory", label,
                      QStringLiteral("%1 usados de %2").arg(v[16]->trimmed(), v[15]->trimmed()));
        return;
    }
    VerdictLevel level = VerdictLevel::Ok;
    if (percent >= kMemoryFailurePercent)
        level = VerdictLevel::Failure;
    else if (percent >= kMemoryWarningPercent)
        level = VerdictLevel::Warning;
    // Rounded down, so that the figure shown never crosses a threshold the verdict did not.
    const double shownPercent = percent < 10 ? std::floor(percent * 10) / 10 : std::floor(percent);
    // At 94.99 % the text shows 94 with a warning, not 95, and 9.87 % shows 9.8. The value handed
    // on is the unrounded ratio, 0.9499 in the first case.
    addVerdict(answer, QStringLiteral("memory"), label, level,
               QStringLiteral("Memória %1% usada (%2 de %3)")
                   .arg(numberText(shownPercent, 1), v[16]->trimmed(), v[15]->trimmed()),
               ratio, QStringLiteral("ratio"));
}

// "adiantado 2 min", "atrasado 10 s", "acertado"
QString offsetPhrase(double seconds)
{
    // Rounds to whole seconds, so a difference under half a second reads "acertado". The caller
    // must have limited the value with usable() first, since llround() has no defined result for a
    // number that does not fit.
    const qint64 s = qint64(std::llround(seconds));
    if (s == 0)
        return QStringLiteral("acertado");
    return (s > 0 ? QStringLiteral("adiantado ") : QStringLiteral("atrasado ")) + durationText(s);
}

// Positive differences mean that the module is ahead. If it is 400 s ahead of this machine and the
// NTP offset is 250000 ms, judged is 400 - 250 = 150 s and the verdict is Ok, although the
// difference from this machine alone would have warned.
void clockVerdict(const Values &v, const DecoderContext &context, DecodedAnswer &answer)
{
    const QString label = QStringLiteral("Relógio do módulo");
    const std::optional<QString> &raw = v[17];
    if (!raw || !isDateTime(raw->trimmed())) {
        unreadable(answer, "clock", label, QStringLiteral("Data e hora do módulo"), raw, "não informadas");
        return;
    }
    // The text carries no time zone, so it is read as local time of this machine.
    const QDateTime module = QDateTime::fromString(raw->trimmed(), QStringLiteral("yyyyMMddHHmmss"));
    const double againstMachine = context.now.msecsTo(module) / 1000.0;
    const NtpFigures ntp = NtpFigures::from(context.ntpDetails);

    double judged = againstMachine;
    QString text;
    // The tested expression is judged with the opposite sign, so its size is the same. It is
    // checked before any text is built, because offsetPhrase() rounds it.
    if (ntp.offsetMs && !usable(*ntp.offsetMs / 1000.0 - againstMachine, kLargestOffsetSeconds)) {
        // An offset no clock can have would be rounded into a qint64 it does not fit.
        invalidFigure(answer, "clock", label, QStringLiteral("diferença do servidor NTP"));
        return;
    }
    // Needed as well when an offset is known: the text with the NTP server also phrases the
    // difference from this machine.
    if (!usable(againstMachine, kLargestOffsetSeconds)) {
        invalidFigure(answer, "clock", label, raw->trimmed());
        return;
    }
    if (ntp.offsetMs) {
        // The NTP server's time is this machine's plus the measured offset.
        judged = againstMachine - *ntp.offsetMs / 1000.0;
        const QString server = ntp.server.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(ntp.server);
        text = QStringLiteral("Relógio do módulo %1 em relação ao servidor NTP%2 e %3 em relação a este computador")
                   .arg(offsetPhrase(judged), server, offsetPhrase(againstMachine));
    } else {
        text = QStringLiteral("Relógio do módulo %1 em relação a este computador").arg(offsetPhrase(againstMachine));
    }
    VerdictLevel level = VerdictLevel::Ok;
    // The level and the reported value follow judged, so with an NTP offset the error of this
    // machine's own clock does not count against the module.
    if (std::fabs(judged) > kClockFailureSeconds)
        level = VerdictLevel::Failure;
    else if (std::fabs(judged) > kClockWarningSeconds)
        level = VerdictLevel::Warning;
    addVerdict(answer, QStringLiteral("clock"), label, level, text, judged, QStringLiteral("seconds"));
}

void lanVerdict(const Values &v, DecodedAnswer &answer)
{
    const QString label = QStringLiteral("Rede (LAN)");
    const std::optional<bool> connected = v[13] ? lanConnected(*v[13]) : std::nullopt;
    // A status that cannot be read gives a warning, while a status that clearly says disconnected
    // gives a failure.
    if (!connected) {
        unreadable(answer, "lan", label, QStringLiteral("Status da LAN"), v[13]);
        return;
    }
    if (*connected)
        addVerdict(answer, QStringLiteral("lan"), label, VerdictLevel::Ok, QStringLiteral("LAN conectada"),
                   std::nullopt, QString());
    else
        addVerdict(answer, QStringLiteral("lan"), label, VerdictLevel::Failure,
                   QStringLiteral("LAN desconectada: confira o cabo de rede do módulo e o switch"), std::nullopt,
                   QString());
}

void batteryVerdict(const Values &v, DecodedAnswer &answer)
{
    const QString label = QStringLiteral("Bateria");
    const std::optional<int> level = v[14] ? batteryLevel(*v[14]) : std::nullopt;
    if (!level) {
        unreadable(answer, "battery", label, QStringLiteral("Nível da bateria"), v[14]);
        return;
    }
    // The order must match the numbers batteryLevel() returns: 0 high, 1 medium, 2 low. A low
    // battery is a warning; no level leads to a failure.
    static const char *const names[] = {"alto", "médio", "baixo"};
    const QString text = QStringLiteral("Bateria em nível %1").arg(QString::fromUtf8(names[*level]));
    addVerdict(answer, QStringLiteral("battery"), label, *level == 2 ? VerdictLevel::Warning : VerdictLevel::Ok,
               text, std::nullopt, QString());
}

void operationVerdict(const Values &v, DecodedAnswer &answer)
{
    const QString label = QStringLiteral("Estado de operação");
    const std::optional<int> state = v[27] ? operationState(*v[27]) : std::nullopt;
    if (!state) {
        unreadable(answer, "operation", label, label, v[27]);
        return;
    }
    // Starting from Failure leaves states 1, 2 and 4 as failures; state 0 is Ok and state 3 a
    // warning.
    VerdictLevel level = VerdictLevel::Failure;
    if (*state == 0)
        level = VerdictLevel::Ok;
    else if (*state == 3)
        level = VerdictLevel::Warning;
    QString text = QStringLiteral("Módulo %1 (estado %2)").arg(operationStateName(*state)).arg(*state);
    if (*state == 3)
        text = QStringLiteral("Módulo em bloqueio autônomo (estado 3): ele mesmo se bloqueou, por exemplo por "
                              "falta de comunicação com a SEFAZ");
    addVerdict(answer, QStringLiteral("operation"), label, level, text, double(*state), QString());
}

} // namespace

// Settles first which reading of the list applies, then adds the fields in table order, then any
// surplus values, and last the verdicts. Fields and verdicts use the same Values, so they cannot
// disagree about a shifted field.
void decodeOperationalStatus(const QStringList &fields, const DecoderContext &context, DecodedAnswer &answer)
{
    // Some modules add an empty field at the end; it is not a status field.
    int count = fields.size();
    // Stops at 28 entries, since an empty entry at index 27 may be a status field that was left
    // blank. A list of 30 whose last two entries are empty shrinks to 28.
    while (count > kFirst + kCount && fields.at(count - 1).isEmpty())
        --count;
    const QStringList used = fields.mid(0, count);
    // Negative when the list has fewer than five entries; neither branch below applies then, and
    // the fields are reported as absent.
    const int values = count - kFirst;

    // Some emulators leave field 22 out. Both readings are tried where that is
    // possible, and the one whose date and state fields make sense wins.
    bool without22 = false;
    // With 22 values, a complete answer lacking field 22 typically scores 5 in the shifted
    // reading. Read unshifted, the dates move one place: a 14-digit time still passes as the
    // digits of field 22, but a date lands in a time field and the state in a date field, which
    // leaves about 3. A tie goes to the shifted reading.
    if (values == kCount - 1) {
        without22 = tailScore(read(used, true)) >= tailScore(read(used, false));
    } else if (values == kCount && used.constLast().isEmpty()) {
        // 22 fields and the extra empty one: the empty last field is then no operation state
        without22 = tailScore(read(used.mid(0, count - 1), true)) > tailScore(read(used, false));
    }
    if (without22)
        qCDebug(lcDecoder) << "operational status without field" << kOftenMissing;
    // Must be the same list that was scored above. If the extra empty entry stayed in, the loop
    // over surplus values would show it as a field of its own.
    const QStringList source = (without22 && values == kCount) ? QStringList(used.mid(0, count - 1)) : used;
    const Values v = read(source, without22);

    // Three outcomes per field: absent with no text, readable in its display format, or malformed
    // with the raw text kept so that it can be inspected.
    for (const StatusField &f : kFields) {
        const QString key = QLatin1String(f.key);
        const QString label = QString::fromUtf8(f.label);
        const std::optional<QString> &value = v[f.index];
        if (!value || value->trimmed().isEmpty())
            addField(answer, key, label, QString(), DecodedField::Absent);
        else if (fits(f.type, *value))
            addField(answer, key, label, shown(f.type, *value));
        else
            addField(answer, key, label, *value, DecodedField::Malformed);
    }
    // Anything beyond the 23 fields is shown, never dropped.
    const int consumed = kFirst + kCount - (without22 ? 1 : 0);
    for (int i = consumed; i < source.size(); ++i)
        addTextField(answer, QStringLiteral("field%1").arg(i), QStringLiteral("Campo %1").arg(i), source.at(i));

    // Each of these adds exactly one verdict, also when its field is missing or illegible.
    certificateVerdict(v, context, answer);
    memoryVerdict(v, answer);
    clockVerdict(v, context, answer);
    lanVerdict(v, answer);
    batteryVerdict(v, answer);
    operationVerdict(v, answer);
}

} // namespace DecoderDetail
