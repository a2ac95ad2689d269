// A driver answer (error flag, network error number, body) through the reply
// interpretation into a CommandResult, the ExtrairLogs rewrite included.
#include "client/replyinterpreter.h"

#include <QJsonDocument>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        return true;
    }();
    Q_UNUSED(quiet);
    if (size < 3)
        return 0;
    const bool failed = data[0] & 1;
    const int networkError = data[1] | (data[2] << 8);
    const QByteArray body(reinterpret_cast<const char *>(data) + 3, int(size - 3));

    QJsonObject result;
    if (failed) {
        const QString errorText = (data[0] & 2) ? QStringLiteral("SSL handshake failed") : QStringLiteral("Error");
        result = ReplyInterpreter::failure(networkError, errorText, body);
        if (!result.value(QStringLiteral("payload")).isString() || !result.value(QStringLiteral("code")).isDouble())
            __builtin_trap();
    } else {
        result = ReplyInterpreter::success(body);
        // the pages rely on "Payload" staying a text whenever the driver sent one
        const QJsonObject raw = ReplyInterpreter::parseBody(body);
        if (raw.value(QStringLiteral("Payload")).isString() && !result.value(QStringLiteral("Payload")).isString())
            __builtin_trap();
    }
    volatile int n = QJsonDocument(result).toJson(QJsonDocument::Compact).size();
    Q_UNUSED(n);
    return 0;
}
