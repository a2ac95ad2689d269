#include "decoder/decodedanswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

namespace {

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
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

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

QString DecodedAnswer::rawText() const
{
    return QString::fromUtf8(QJsonDocument(raw).toJson(QJsonDocument::Compact));
}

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
        verdictArray.append(QJsonObject{{QStringLiteral("key"), v.key},
                                        {QStringLiteral("label"), v.label},
                                        {QStringLiteral("level"), levelName(v.level)},
                                        {QStringLiteral("text"), v.text},
                                        {QStringLiteral("value"), v.value ? QJsonValue(*v.value) : QJsonValue()},
                                        {QStringLiteral("unit"), v.unit}});
    }
    QJsonObject json{{QStringLiteral("code"), code},
                     {QStringLiteral("kind"), kindName(kind)},
                     {QStringLiteral("verdict"), levelName(verdict)},
                     {QStringLiteral("interfaceOk"), interfaceOk},
                     {QStringLiteral("headline"), headline},
                     {QStringLiteral("explanation"), explanation},
                     {QStringLiteral("returnCode"), returnCode},
                     {QStringLiteral("returnMeaning"), returnMeaning},
                     {QStringLiteral("moduleRefused"), moduleRefused},
                     {QStringLiteral("fields"), fieldArray},
                     {QStringLiteral("verdicts"), verdictArray},
                     {QStringLiteral("raw"), rawText()}};
    if (attachment.kind != AnswerAttachment::None) {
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
        if (f.key == QLatin1String("returnCode") && !returnMeaning.isEmpty())
            value += QStringLiteral(" — ") + returnMeaning;
        lines << f.label + QStringLiteral(": ") + value;
    }
    if (!explanation.isEmpty())
        lines << oneLine(explanation);
    if (attachment.kind != AnswerAttachment::None) {
        lines << QStringLiteral("Anexo (%1):").arg(attachment.suggestedName);
        QString text = attachment.text;
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        lines += text.split(QLatin1Char('\n'));
        if (lines.constLast().isEmpty())
            lines.removeLast();
    }
    return lines.join(QLatin1Char('\n'));
}
