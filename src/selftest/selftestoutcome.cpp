#include "selftest/selftestoutcome.h"

#include "selftest/selftestdefinition.h"

#include <QJsonArray>
#include <QStringList>

namespace SelfTestOutcome {

QJsonObject decode(const QString &code, const QJsonObject &result, const QJsonObject &details)
{
    Q_UNUSED(details)
    const bool ok = SelfTestDefinition::isOk(result);
    const SelfTestDefinition::Item *item = SelfTestDefinition::find(code);
    QJsonObject outcome{
        {QStringLiteral("code"), code},
        {QStringLiteral("interfaceOk"), ok},
        {QStringLiteral("verdict"), ok ? QStringLiteral("ok") : QStringLiteral("failure")},
        {QStringLiteral("explanation"), QString()},
        {QStringLiteral("returnCode"), QString()},
        {QStringLiteral("returnMeaning"), QString()},
        {QStringLiteral("moduleRefused"), false},
        {QStringLiteral("fields"), QJsonArray()},
        {QStringLiteral("verdicts"), QJsonArray()},
        {QStringLiteral("raw"), result},
    };
    const QJsonValue payload = result.value(QLatin1String("Payload"));
    if (payload.isString()) {
        const QStringList fields = payload.toString().split(QLatin1Char('|'));
        const QString returnCode = fields.value(1);
        const bool refused = returnCode.size() == 5 && !returnCode.endsWith(QLatin1String("000"));
        outcome.insert(QStringLiteral("kind"), QStringLiteral("driver"));
        outcome.insert(QStringLiteral("returnCode"), returnCode);
        outcome.insert(QStringLiteral("returnMeaning"), fields.value(2));
        outcome.insert(QStringLiteral("moduleRefused"), refused);
        outcome.insert(QStringLiteral("headline"), fields.value(2));
        if (refused)
            outcome.insert(QStringLiteral("verdict"), QStringLiteral("warning"));
        return outcome;
    }
    const QString message = result.value(QLatin1String("msgCode")).toString();
    const bool probe = item && item->probe;
    outcome.insert(QStringLiteral("kind"), probe ? QStringLiteral("probe") : QStringLiteral("error"));
    outcome.insert(QStringLiteral("headline"), !message.isEmpty() ? message
                                               : ok               ? QStringLiteral("Respondeu")
                                                                  : QStringLiteral("Sem resposta"));
    return outcome;
}

QString summary(const QJsonObject &outcome)
{
    const QString returnCode = outcome.value(QLatin1String("returnCode")).toString();
    const QString headline = outcome.value(QLatin1String("headline")).toString();
    if (outcome.value(QLatin1String("kind")).toString() == QLatin1String("driver") && !returnCode.isEmpty()) {
        QString meaning = outcome.value(QLatin1String("returnMeaning")).toString();
        if (meaning.isEmpty())
            meaning = headline;
        const QString text = meaning.isEmpty() ? returnCode : returnCode + QLatin1Char(' ') + meaning;
        if (outcome.value(QLatin1String("moduleRefused")).toBool())
            return QStringLiteral("Módulo recusou: ") + text;
        return text;
    }
    return headline;
}

} // namespace SelfTestOutcome
