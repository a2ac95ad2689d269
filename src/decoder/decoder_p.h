#pragma once

// Shared between the decoder's source files; not part of its contract.

#include "decoder/decodedanswer.h"
#include "decoder/decodercontext.h"

#include <QLocale>
#include <QStringList>

#include <optional>

namespace DecoderDetail {

QLocale brazil();
VerdictLevel worse(VerdictLevel a, VerdictLevel b);
/// Text that went through a UTF-8 decoding it did not survive.
bool hasReplacementCharacter(const QString &text);
bool isDigits(const QString &text);
/// "3 min 20 s", "2 h 5 min", "4 dias 3 h": the size of a span of seconds.
QString durationText(qint64 seconds);
/// "12,5" (Brazilian decimal comma, no needless zeros).
QString numberText(double value, int decimals);

void addField(DecodedAnswer &answer, const QString &key, const QString &label, const QString &value,
              DecodedField::State state = DecodedField::Ok);
/// A field of free text: absent when empty, malformed when it lost characters.
void addTextField(DecodedAnswer &answer, const QString &key, const QString &label, const QString &value);
void addVerdict(DecodedAnswer &answer, const QString &key, const QString &label, VerdictLevel level,
                const QString &text, std::optional<double> value, const QString &unit);

// The module's return codes
enum class Outcome { Success, Busy, Benign, Refused };
Outcome outcomeOf(const QString &returnCode);
QString meaningOf(const QString &returnCode);
/// What to check after a refusal; "" when there is nothing particular.
QString adviceFor(const QString &returnCode);
/// The two-digit function prefix a command's answer carries; "" when any or unknown.
QString expectedPrefix(const QString &command);
QString functionName(const QString &prefix);

// The operational status (fields 5 to 27 of the return string)
void decodeOperationalStatus(const QStringList &fields, const DecoderContext &context, DecodedAnswer &answer);

// The NTP probe's figures, each present only when the details carry it as a number
struct NtpFigures
{
    std::optional<double> offsetMs;
    std::optional<double> delayMs;
    std::optional<int> stratum;
    QString server;
    static NtpFigures from(const QJsonObject &details);
    bool isEmpty() const { return !offsetMs && !delayMs && !stratum && server.isEmpty(); }
};

// Results the client builds, and what the probes answer
void explainBuiltError(const QString &code, const QJsonObject &result, const DecoderContext &context,
                       DecodedAnswer &answer);
void decodeProbeSuccess(const QString &code, const QJsonObject &result, const DecoderContext &context,
                        DecodedAnswer &answer);
/// The identity problem's headline and explanation; empty for "" or an unknown key.
QString identityHeadline(const QString &problem);
QString identityExplanation(const QString &problem);

} // namespace DecoderDetail
