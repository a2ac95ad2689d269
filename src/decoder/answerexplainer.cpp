/*
 * Runs the decoder on one result at a time against a stored context, overlaid per call with that
 * session's details, and returns JSON or text.
 */
#include "decoder/answerexplainer.h"

#include "decoder/answerdecoder.h"

AnswerExplainer::AnswerExplainer(QObject *parent)
    : QObject(parent)
{
}

DecoderContext AnswerExplainer::contextWith(const QJsonObject &details) const
{
    DecoderContext context = m_context;
    // Empty details leave the stored NTP figures and exchange in force; setDetails() would
    // overwrite both with empty objects.
    if (!details.isEmpty())
        context.setDetails(details);
    return context;
}

void AnswerExplainer::setStoreProblem(const QString &problem)
{
    if (problem == m_context.storeProblem)
        return;
    m_context.storeProblem = problem;
    emit storeProblemChanged();
}

QJsonObject AnswerExplainer::decode(const QString &code, const QJsonObject &result, const QJsonObject &details) const
{
    return AnswerDecoder::decode(code, result, contextWith(details)).toJson();
}

QString AnswerExplainer::describe(const QString &code, const QJsonObject &result, const QJsonObject &details) const
{
    return AnswerDecoder::decode(code, result, contextWith(details)).toText();
}
