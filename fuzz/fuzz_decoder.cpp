// Any CommandResult through the answer decoder: never a crash, always the
// JSON shape the pages read, the raw result kept.
//
// Input: byte 0 picks the command code; byte 1 the shape of the result:
//   0  a driver answer {"Code", "Payload"}, the rest being the payload text
//   1  a built result {"code", "payload", "msgCode"}, bytes 2..3 the code,
//      the rest split at the first '\n' into payload and msgCode
//   2  the rest parsed as a JSON object, as a body would be
// Bit 7 of byte 1 adds the session's details (NTP figures, "exchange") parsed
// from the text after a 0x1e byte.
#include "decoder/answerdecoder.h"
#include "fuzzcheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

const char *const kCodes[] = {
    "ConsultarSAT", "AtivarSAT", "ConsultarStatusOperacional", "ConsultarStatusOperacionalORV", "ExtrairLogs",
    "EnviarDadosVenda", "CancelarUltimaVenda", "TesteFimAFim", "ConsultarNumeroSessao", "BloquearSAT",
    "ServiceDazirVL", "ServiceNTP", "ServiceAPII", "ServiceBLOB", "ServiceLocal", "", "Bogus",
};

bool oneOf(const QString &value, std::initializer_list<const char *> allowed)
{
    for (const char *a : allowed) {
        if (value == QLatin1String(a))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        return true;
    }();
    Q_UNUSED(quiet);
    if (size < 2)
        return 0;
    const QString code = QLatin1String(kCodes[data[0] % (sizeof kCodes / sizeof *kCodes)]);
    const int shape = (data[1] & 0x7f) % 3;
    QByteArray rest(reinterpret_cast<const char *>(data) + 2, int(size - 2));

    DecoderContext context;
    context.now = QDateTime(QDate(2024, 5, 2), QTime(12, 0, 0));
    context.ntpServer = QStringLiteral("ntp.example:123");
    context.identityProblem = (data[0] & 0x80) ? QStringLiteral("key-unreadable") : QString();
    if (data[1] & 0x80) {
        const int split = rest.indexOf('\x1e');
        if (split >= 0) {
            // what the client kept of the session: NTP figures and what came over the wire
            context.setDetails(QJsonDocument::fromJson(rest.mid(split + 1)).object());
            rest.truncate(split);
        }
    }

    QJsonObject result;
    if (shape == 0) {
        result = QJsonObject{{QStringLiteral("Code"), code}, {QStringLiteral("Payload"), QString::fromUtf8(rest)}};
    } else if (shape == 1) {
        if (rest.size() < 2)
            return 0;
        const int number = quint8(rest[0]) | (quint8(rest[1]) << 8);
        const QByteArray text = rest.mid(2);
        const int newline = text.indexOf('\n');
        result = QJsonObject{{QStringLiteral("code"), number},
                             {QStringLiteral("payload"), QString::fromUtf8(text.left(newline < 0 ? text.size() : newline))},
                             {QStringLiteral("msgCode"), newline < 0 ? QString() : QString::fromUtf8(text.mid(newline + 1))}};
    } else {
        result = QJsonDocument::fromJson(rest).object();
    }

    const DecodedAnswer answer = AnswerDecoder::decode(code, result, context);
    const QJsonObject json = answer.toJson();
    FUZZ_CHECK(json.value(QStringLiteral("code")).toString() == code);
    FUZZ_CHECK(oneOf(json.value(QStringLiteral("kind")).toString(), {"driver", "probe", "error"}));
    FUZZ_CHECK(oneOf(json.value(QStringLiteral("verdict")).toString(), {"ok", "warning", "failure"}));
    FUZZ_CHECK(json.value(QStringLiteral("interfaceOk")).isBool());
    FUZZ_CHECK(json.value(QStringLiteral("moduleRefused")).isBool());
    FUZZ_CHECK(!json.value(QStringLiteral("headline")).toString().isEmpty());
    FUZZ_CHECK(json.value(QStringLiteral("explanation")).isString());
    const QString returnCode = json.value(QStringLiteral("returnCode")).toString();
    FUZZ_CHECK(returnCode.isEmpty() || returnCode.size() == 5);
    FUZZ_CHECK(returnCode.isEmpty() == json.value(QStringLiteral("returnMeaning")).toString().isEmpty());
    // the raw view: the result itself, or what came over the wire when that is known
    if (answer.exchange.isEmpty())
        FUZZ_CHECK(QJsonDocument::fromJson(json.value(QStringLiteral("raw")).toString().toUtf8()).object() == result);
    else
        FUZZ_CHECK(json.value(QStringLiteral("raw")).isString());
    for (const QJsonValue &f : json.value(QStringLiteral("fields")).toArray()) {
        const QJsonObject o = f.toObject();
        FUZZ_CHECK(!o.value(QStringLiteral("key")).toString().isEmpty());
        FUZZ_CHECK(!o.value(QStringLiteral("label")).toString().isEmpty());
        FUZZ_CHECK(oneOf(o.value(QStringLiteral("state")).toString(), {"ok", "absent", "malformed"}));
    }
    for (const QJsonValue &v : json.value(QStringLiteral("verdicts")).toArray()) {
        const QJsonObject o = v.toObject();
        FUZZ_CHECK(oneOf(o.value(QStringLiteral("level")).toString(), {"ok", "warning", "failure"}));
        const QJsonValue value = o.value(QStringLiteral("value"));
        FUZZ_CHECK(value.isNull() || (value.isDouble() && std::isfinite(value.toDouble())));
        FUZZ_CHECK(!o.value(QStringLiteral("text")).toString().isEmpty());
    }
    // an operational status that the module answered with success always shows its 23 fields
    if (answer.kind == DecodedAnswer::Driver && returnCode == QLatin1String("10000"))
        FUZZ_CHECK(answer.fields.size() >= 28 && answer.fields.at(27).key == QLatin1String("operationState"));
    volatile int n = answer.toText().size();
    Q_UNUSED(n);
    return 0;
}
