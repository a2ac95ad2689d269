/*
 * Turns the decoded outcome of one item into the Portuguese text shown for it. summary() gives the
 * main line and detail() what stands beneath it; both only read the JSON, and a missing key reads
 * as an empty text, so incomplete outcomes yield shorter text and no error.
 */
#include "selftest/selftestoutcome.h"

#include <QJsonArray>
#include <QStringList>

namespace SelfTestOutcome {

QString summary(const QJsonObject &outcome)
{
    const QString returnCode = outcome.value(QLatin1String("returnCode")).toString();
    const QString headline = outcome.value(QLatin1String("headline")).toString();
    if (outcome.value(QLatin1String("kind")).toString() == QLatin1String("driver") && !returnCode.isEmpty()) {
        QString meaning = outcome.value(QLatin1String("returnMeaning")).toString();
        // The headline stands in for a missing meaning; with neither, the bare return code is
        // shown.
        if (meaning.isEmpty())
            meaning = headline;
        const QString text = meaning.isEmpty() ? returnCode : returnCode + QLatin1Char(' ') + meaning;
        if (outcome.value(QLatin1String("moduleRefused")).toBool())
            return QStringLiteral("Módulo recusou: ") + text;
        return text;
    }
    return headline;
}

QString detail(const QJsonObject &outcome, bool ok)
{
    QStringList verdicts;
    for (const QJsonValue &v : outcome.value(QLatin1String("verdicts")).toArray()) {
        const QJsonObject verdict = v.toObject();
        const QString level = verdict.value(QLatin1String("level")).toString();
        const QString text = verdict.value(QLatin1String("text")).toString();
        // Only warnings and failures get a prefix. An "ok" of "A" and a warning of "B" give "A;
        // ALERTA: B".
        if (level == QLatin1String("warning"))
            verdicts.append(QStringLiteral("ALERTA: ") + text);
        else if (level == QLatin1String("failure"))
            verdicts.append(QStringLiteral("FALHA: ") + text);
        else
            verdicts.append(text);
    }
    if (!verdicts.isEmpty())
        return verdicts.join(QLatin1String("; "));
    // A refusal of a command the self-test sends without its parameters
    // says nothing to check.
    if (outcome.value(QLatin1String("kind")).toString() != QLatin1String("driver") || !ok)
        return outcome.value(QLatin1String("explanation")).toString();
    // Reached by a driver command whose interface answered and that has no verdicts.
    return QString();
}

} // namespace SelfTestOutcome
