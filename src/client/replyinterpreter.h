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
/// decoded (characters outside Base64 skipped, zero bytes marked, see
/// logText()), behind the last field. Fewer than six fields: returned unchanged.
QString decodeExtrairLogsPayload(const QString &payload);

/// How a zero byte of an extracted log reads (U+2400, the symbol for null).
inline constexpr QChar kZeroByteMark{0x2400};

/// An extracted log's bytes as text: UTF-8, a zero byte shown as kZeroByteMark.
QString logText(const QByteArray &bytes);

/// The time-out result.
QJsonObject timeout();

/// Bytes as UTF-8 text, ending before the first zero byte.
QString textUpToZero(const QByteArray &bytes);

} // namespace ReplyInterpreter
