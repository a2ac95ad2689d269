#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

/// Turns what a finished exchange delivered into a CommandResult. Kept apart
/// from the network objects so that every case can be checked and fuzzed
/// without a socket.
namespace ReplyInterpreter {

/// A failed exchange: {"code": error, "payload": ..., "msgCode": errorText}.
QJsonObject failure(int networkError, const QString &errorText, const QByteArray &body);

/// The body's top-level JSON object; empty when the body is not one.
QJsonObject parseBody(const QByteArray &body);

/// For a reply whose "Code" is "ExtrairLogs": decodes the log in "Payload".
void rewriteExtrairLogs(QJsonObject &result);

/// A successful exchange: parseBody() then rewriteExtrairLogs().
QJsonObject success(const QByteArray &body);

/// The ExtrairLogs rewrite of a "Payload": the Base64 log in field 5 is moved,
/// decoded, behind the last field. Fewer than six fields: returned unchanged.
QString decodeExtrairLogsPayload(const QString &payload);

/// The time-out result.
QJsonObject timeout();

/// Bytes as UTF-8 text, ending before the first zero byte.
QString textUpToZero(const QByteArray &bytes);

} // namespace ReplyInterpreter
