#include "selftest/selftestoutcome.h"

namespace SelfTestOutcome {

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
