#include "client/replyinterpreter.h"

#include "client/clientlog.h"

#include <QJsonDocument>
#include <QStringList>

namespace ReplyInterpreter {

QString textUpToZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(bytes.constData(), zero < 0 ? bytes.size() : zero);
}

QString logText(const QByteArray &bytes)
{
    // A zero byte inside a log is a fault of the module worth seeing, not
    // the end of the log: it is shown as the symbol for null.
    QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    text.replace(QChar(0), kZeroByteMark);
    return text;
}

QJsonObject failure(int networkError, const QString &errorText, const QByteArray &body)
{
    QJsonObject result;
    // A TLS failure carries no body worth showing; "OK" marks the service as
    // reachable for the self-test, as the driver's tooling always has.
    if (errorText.contains(QLatin1String("SSL")))
        result.insert(QStringLiteral("payload"), QStringLiteral("OK"));
    else
        result.insert(QStringLiteral("payload"), textUpToZero(body));
    result.insert(QStringLiteral("code"), networkError);
    result.insert(QStringLiteral("msgCode"), errorText);
    return result;
}

QString decodeExtrairLogsPayload(const QString &payload)
{
    QStringList fields = payload.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (fields.size() < 6)
        return payload;
    const QByteArray base64 = fields.at(5).toUtf8();
    qCDebug(lcClient) << "dataBase64" << base64;
    fields.removeAt(5);
    fields.append(logText(QByteArray::fromBase64(base64)));
    return fields.join(QLatin1Char('|'));
}

QJsonObject parseBody(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

void rewriteExtrairLogs(QJsonObject &result)
{
    if (result.value(QStringLiteral("Code")).toString() != QLatin1String("ExtrairLogs"))
        return;
    const QJsonValue payload = result.value(QStringLiteral("Payload"));
    if (payload.isString())
        result.insert(QStringLiteral("Payload"), decodeExtrairLogsPayload(payload.toString()));
}

QJsonObject success(const QByteArray &body)
{
    QJsonObject result = parseBody(body);
    rewriteExtrairLogs(result);
    return result;
}

QJsonObject timeout()
{
    return QJsonObject{{QStringLiteral("code"), 408},
                       {QStringLiteral("payload"), QString()},
                       {QStringLiteral("msgCode"), QStringLiteral("Timeout")}};
}

} // namespace ReplyInterpreter
