/*
 * Renders a filled DecodedAnswer as JSON, as text for a person, or as the raw exchange it came
 * from. The methods only read the answer, so whoever builds it must have set the fields, verdicts,
 * raw result and exchange beforehand. toJson() writes levels, states and kinds as fixed English
 * ids and embeds the string made by rawText(). toText() uses the Portuguese level words instead
 * and flattens values, so that one line stays one item.
 */
#include "decoder/decodedanswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QStringList>

namespace {

// The switch has no default, so a compiler that checks enums can point out a new level; until it
// gets a case, it reads as a failure.
QString levelWord(VerdictLevel level)
{
    switch (level) {
    case VerdictLevel::Ok:
        return QStringLiteral("OK");
    case VerdictLevel::Warning:
        return QStringLiteral("ALERTA");
    case VerdictLevel::Failure:
        break;
    }
    return QStringLiteral("FALHA");
}

// One line per item: a value's own line breaks would read as further items.
QString oneLine(QString text)
{
    // The pair goes first so that it becomes one space: "a\r\nb" gives "a b", where replacing the
    // single characters first would leave two spaces.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

// These ids go into the JSON, so a change here must be matched by its consumers; levelWord() holds
// the wording for people.
QString DecodedAnswer::levelName(VerdictLevel level)
{
    switch (level) {
    case VerdictLevel::Ok:
        return QStringLiteral("ok");
    case VerdictLevel::Warning:
        return QStringLiteral("warning");
    case VerdictLevel::Failure:
        break;
    }
    return QStringLiteral("failure");
}

QString DecodedAnswer::stateName(DecodedField::State state)
{
    switch (state) {
    case DecodedField::Ok:
        return QStringLiteral("ok");
    case DecodedField::Absent:
        return QStringLiteral("absent");
    case DecodedField::Malformed:
        break;
    }
    return QStringLiteral("malformed");
}

QString DecodedAnswer::kindName(Kind kind)
{
    switch (kind) {
    case Driver:
        return QStringLiteral("driver");
    case Probe:
        return QStringLiteral("probe");
    case Error:
        break;
    }
    return QStringLiteral("error");
}

// Builds the text line by line, skipping the header parts that the exchange lacks. Without an
// exchange, the compact JSON of the result is the whole text.
QString DecodedAnswer::rawText() const
{
    if (exchange.isEmpty())
        return QString::fromUtf8(QJsonDocument(raw).toJson(QJsonDocument::Compact));
    const QLocale brazil(QLocale::Portuguese, QLocale::Brazil);
    QStringList lines;
    const QString status = exchange.value(QStringLiteral("statusLine")).toString();
    if (!status.isEmpty())
        lines << status;
    const QString type = exchange.value(QStringLiteral("contentType")).toString();
    if (!type.isEmpty())
        lines << QStringLiteral("Content-Type: ") + type;
    const QJsonObject tls = exchange.value(QStringLiteral("tls")).toObject();
    if (!tls.isEmpty()) {
        const QString handshake = tls.value(QStringLiteral("handshake")).toString();
        if (!handshake.isEmpty())
            lines << QStringLiteral("TLS: ") + handshake;
        // The errors are listed whether or not a handshake text exists, since either can be
        // present alone.
        for (const QJsonValue &e : tls.value(QStringLiteral("errors")).toArray())
            lines << QStringLiteral("TLS: ") + e.toObject().value(QStringLiteral("text")).toString();
        const QJsonObject peer = tls.value(QStringLiteral("peer")).toObject();
        // One arg() call with four strings fills the places in a single pass, so a "%2" inside a
        // certificate's subject is not taken for a placeholder.
        if (!peer.isEmpty())
            lines << QStringLiteral("Certificado do servidor: %1; emissor: %2; válido de %3 a %4")
                         .arg(peer.value(QStringLiteral("subject")).toString(),
                              peer.value(QStringLiteral("issuer")).toString(),
                              peer.value(QStringLiteral("notBefore")).toString(),
                              peer.value(QStringLiteral("notAfter")).toString());
    }
    // Tests for the key, not for text: a body that arrived empty still gets its note, while an
    // exchange without one adds nothing here.
    if (exchange.contains(QStringLiteral("body"))) {
        // Read as a double because a byte count may exceed the range of int. A missing count reads
        // as 0.
        const double total = exchange.value(QStringLiteral("bodyBytes")).toDouble();
        const int kept = exchange.value(QStringLiteral("bodyKeptBytes")).toInt();
        const QString encoding = exchange.value(QStringLiteral("encoding")).toString();
        // The blank line separates the header lines from the body, as in an HTTP message.
        lines << QString();
        lines << exchange.value(QStringLiteral("body")).toString();
        // Overwrites the body line just appended. It relies on bodyBytes being present, because a
        // missing count also lands here and hides the body text.
        if (total == 0)
            lines.last() = QStringLiteral("(corpo vazio)");
        if (total > kept)
            lines << QStringLiteral("[%1 bytes ao todo; mostrados os primeiros %2]")
                         .arg(brazil.toString(total, 'f', 0), brazil.toString(kept));
        // A missing flag counts as complete, so the warning needs an explicit false.
        if (!exchange.value(QStringLiteral("bodyComplete")).toBool(true))
            lines << QStringLiteral("[corpo incompleto: a conexão terminou antes do fim anunciado]");
        if (encoding == QLatin1String("Latin-1"))
            lines << QStringLiteral("[o corpo não é UTF-8 válido; mostrado como Latin-1]");
    }
    // A result the client built: its own words (Qt's error text) under what came.
    if (raw.contains(QStringLiteral("msgCode")))
        lines << QString() << QStringLiteral("Resultado: ")
                                  + QString::fromUtf8(QJsonDocument(raw).toJson(QJsonDocument::Compact));
    return lines.join(QLatin1Char('\n'));
}

// Searches in answer order, so the first field wins if a key occurs twice; an unknown key gives
// nullopt.
std::optional<DecodedField> DecodedAnswer::field(const QString &key) const
{
    for (const DecodedField &f : fields) {
        if (f.key == key)
            return f;
    }
    return std::nullopt;
}

std::optional<AnswerVerdict> DecodedAnswer::verdictFor(const QString &key) const
{
    for (const AnswerVerdict &v : verdicts) {
        if (v.key == key)
            return v;
    }
    return std::nullopt;
}

QJsonObject DecodedAnswer::toJson() const
{
    QJsonArray fieldArray;
    for (const DecodedField &f : fields) {
        fieldArray.append(QJsonObject{{QStringLiteral("key"), f.key},
                                      {QStringLiteral("label"), f.label},
                                      {QStringLiteral("value"), f.value},
                                      {QStringLiteral("state"), stateName(f.state)}});
    }
    QJsonArray verdictArray;
    for (const AnswerVerdict &v : verdicts) {
        // A verdict without a figure writes null, which keeps "could not be read" apart from a
        // real 0.
        verdictArray.append(QJsonObject{{QStringLiteral("key"), v.key},
                                        {QStringLiteral("label"), v.label},
                                        {QStringLiteral("level"), levelName(v.level)},
                                        {QStringLiteral("text"), v.text},
                                        {QStringLiteral("value"), v.value ? QJsonValue(*v.value) : QJsonValue()},
                                        {QStringLiteral("unit"), v.unit}});
    }
    // "raw" carries the text of rawText(), not the result object. Both the level's id and its
    // Portuguese word are given, so a view needs no translation table of its own.
    QJsonObject json{{QStringLiteral("code"), code},
                     {QStringLiteral("kind"), kindName(kind)},
                     {QStringLiteral("verdict"), levelName(verdict)},
                     // The word toText() puts before the headline, for views that show it.
                     {QStringLiteral("verdictWord"), levelWord(verdict)},
                     {QStringLiteral("interfaceOk"), interfaceOk},
                     {QStringLiteral("headline"), headline},
                     {QStringLiteral("explanation"), explanation},
                     {QStringLiteral("returnCode"), returnCode},
                     {QStringLiteral("returnMeaning"), returnMeaning},
                     {QStringLiteral("moduleRefused"), moduleRefused},
                     {QStringLiteral("fields"), fieldArray},
                     {QStringLiteral("verdicts"), verdictArray},
                     {QStringLiteral("raw"), rawText()}};
    // The key is left out when nothing is known, so a reader can test for its presence; the
    // attachment below follows the same rule.
    if (!exchange.isEmpty())
        json.insert(QStringLiteral("exchange"), exchange);
    if (attachment.kind != AnswerAttachment::None) {
        // Whatever is neither None nor Csr is named "log", so a new attachment kind needs its own
        // name here.
        json.insert(QStringLiteral("attachment"),
                    QJsonObject{{QStringLiteral("kind"), attachment.kind == AnswerAttachment::Csr
                                                             ? QStringLiteral("csr")
                                                             : QStringLiteral("log")},
                                {QStringLiteral("text"), attachment.text},
                                {QStringLiteral("suggestedName"), attachment.suggestedName}});
    }
    return json;
}

QString DecodedAnswer::toText() const
{
    QStringList lines;
    lines << levelWord(verdict) + QStringLiteral(": ") + oneLine(headline);
    for (const AnswerVerdict &v : verdicts)
        lines << v.label + QStringLiteral(" [") + levelWord(v.level) + QStringLiteral("]: ") + oneLine(v.text);
    // The state decides what is shown: an absent field's value is ignored, and a malformed one
    // keeps its text with a mark, so "1x" reads "1x (malformado)".
    for (const DecodedField &f : fields) {
        QString value;
        switch (f.state) {
        case DecodedField::Ok:
            value = oneLine(f.value);
            break;
        case DecodedField::Absent:
            value = QStringLiteral("(ausente)");
            break;
        case DecodedField::Malformed:
            value = f.value.isEmpty() ? QStringLiteral("(malformado)")
                                      : oneLine(f.value) + QStringLiteral(" (malformado)");
            break;
        }
        // The meaning is kept outside the field list, so it is joined to its code here by the
        // field's key.
        if (f.key == QLatin1String("returnCode") && !returnMeaning.isEmpty())
            value += QStringLiteral(" — ") + returnMeaning;
        lines << f.label + QStringLiteral(": ") + value;
    }
    if (!explanation.isEmpty())
        lines << oneLine(explanation);
    if (attachment.kind != AnswerAttachment::None) {
        lines << QStringLiteral("Anexo (%1):").arg(attachment.suggestedName);
        // The attachment keeps its line breaks, unlike the other items, because a CSR or log is
        // meaningless when flattened. CRLF becomes LF first, or each split line would end in a
        // stray carriage return.
        QString text = attachment.text;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines += text.split(QLatin1Char('\n'));
        // A final line break makes split() yield one empty string at the end: "a\nb\n" gives "a",
        // "b" and "". Only that one is dropped. Empty text leaves just the heading, which also
        // guarantees that the list has a last item.
        if (lines.constLast().isEmpty())
            lines.removeLast();
    }
    return lines.join(QLatin1Char('\n'));
}
