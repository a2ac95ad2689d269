#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

/// How one judged thing stands; the worse of two levels is the larger.
enum class VerdictLevel { Ok, Warning, Failure };

/// One named value of an answer, in the order the answer holds it.
struct DecodedField
{
    enum State { Ok, Absent, Malformed };

    QString key;   ///< stable id ("returnCode", "lanIp", ...)
    QString label; ///< what a person reads
    QString value; ///< the text as shown (absent: empty)
    State state = Ok;
};

/// One judgement drawn from an answer, with the figure it rests on.
struct AnswerVerdict
{
    QString key;   ///< "certificate", "memory", "clock", "lan", "battery", "operation", "ntp", ...
    QString label;
    VerdictLevel level = VerdictLevel::Ok;
    QString text;
    std::optional<double> value; ///< the figure; none when it could not be read
    QString unit;                ///< "days", "ratio", "seconds" or ""
};

/// Something of the answer worth keeping as a file.
struct AnswerAttachment
{
    enum Kind { None, Csr, Log };

    Kind kind = None;
    QString text;
    QString suggestedName; ///< "orv-csr.pem" or "orv-extrairlogs.log"
};

/// A CommandResult read for a person: what answered, whether it went well,
/// the named fields, the verdicts drawn from them, and the result itself.
struct DecodedAnswer
{
    enum Kind { Driver, Probe, Error };

    QString code; ///< the request's command code
    Kind kind = Error;
    VerdictLevel verdict = VerdictLevel::Failure;
    bool interfaceOk = false; ///< the self-test's rule: "code" is not 1 and "payload" is not ""
    QString headline;
    QString explanation;
    QString returnCode;    ///< the module's five digits; empty when there is none
    QString returnMeaning;
    bool moduleRefused = false;
    QList<DecodedField> fields;
    QList<AnswerVerdict> verdicts;
    AnswerAttachment attachment;
    QJsonObject raw;
    /// What came over the wire, when the client kept it (ExchangeRecord's JSON).
    QJsonObject exchange;

    /// {"code", "kind", "verdict", "interfaceOk", "headline", "explanation",
    ///  "returnCode", "returnMeaning", "moduleRefused", "fields": [...],
    ///  "verdicts": [...], "attachment" (only when there is one), "raw" (rawText()),
    ///  "exchange" (only when known)}
    QJsonObject toJson() const;
    /// The same for a person, one item a line: headline, verdicts, fields,
    /// explanation, then the attachment's text.
    QString toText() const;
    /// What answered, as it came: the status line, the content type and the
    /// body as text (first 64 KiB) when the exchange is known, else the
    /// result as compact JSON.
    QString rawText() const;

    /// Copies, so that they outlive a decoded answer used in passing.
    std::optional<DecodedField> field(const QString &key) const;
    std::optional<AnswerVerdict> verdictFor(const QString &key) const;

    static QString levelName(VerdictLevel level); ///< "ok", "warning", "failure"
    static QString stateName(DecodedField::State state); ///< "ok", "absent", "malformed"
    static QString kindName(Kind kind); ///< "driver", "probe", "error"
};
