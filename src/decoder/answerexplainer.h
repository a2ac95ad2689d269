#pragma once

#include "decoder/decodercontext.h"

#include <QJsonObject>
#include <QObject>

/// The answer decoder for QML: holds the context (driver port, identity
/// problem, configured servers) that whoever publishes it sets once, and
/// decodes one CommandResult per call into the JSON of DecodedAnswer::toJson().
class AnswerExplainer : public QObject
{
    Q_OBJECT
    /// Why the stored activation parameters cannot be read (Register::problem());
    /// a refusal of the module then names it first.
    Q_PROPERTY(QString storeProblem READ storeProblem WRITE setStoreProblem NOTIFY storeProblemChanged)

public:
    explicit AnswerExplainer(QObject *parent = nullptr);

    DecoderContext context() const { return m_context; }
    void setContext(const DecoderContext &context) { m_context = context; }
    QString storeProblem() const { return m_context.storeProblem; }
    void setStoreProblem(const QString &problem);

    /// code: the request's "Code"; result: the CommandResult as received;
    /// details: what the client kept of the session (HttpsClient::resultDetails():
    /// the exchange's bytes, the NTP probe's figures), also used to judge the
    /// module's clock in an operational status.
    Q_INVOKABLE QJsonObject decode(const QString &code, const QJsonObject &result,
                                   const QJsonObject &details = QJsonObject()) const;
    /// The same decoded answer as text for people (what "Copiar" may take).
    Q_INVOKABLE QString describe(const QString &code, const QJsonObject &result,
                                 const QJsonObject &details = QJsonObject()) const;

signals:
    void storeProblemChanged();

private:
    DecoderContext contextWith(const QJsonObject &details) const;

    DecoderContext m_context;
};
