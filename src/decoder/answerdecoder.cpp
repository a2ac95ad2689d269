/*
 * Turns the JSON object that came back for a request into a DecodedAnswer with fields, a verdict,
 * a headline and an explanation in Portuguese. decode() sorts the result first: one the client
 * built becomes a probe or an error, a probe's own object goes to the probe decoder, and the rest
 * is read as the driver's answer, whose "Payload" string is split at '|'. On that last path the
 * head is read first, then the return code is judged, then the remaining parts are laid out by the
 * code's two-digit prefix. The steps share the answer and a list of notes, which is joined into
 * the explanation at the end. Their order matters: judging the code assigns the verdict outright,
 * while the later steps can only worsen it.
 */
#include "decoder/answerdecoder.h"

#include "decoder/decoder_p.h"
#include "decoder/decoderlog.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>

Q_LOGGING_CATEGORY(lcDecoder, "orv.decoder")

namespace DecoderDetail {

// Fixed rather than taken from the system, so that numbers read the same on every machine: a comma
// for decimals and a point between thousands.
QLocale brazil()
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil);
}

// Compares the enumerators as integers, so VerdictLevel has to stay declared from the mildest to
// the most severe; reordering it would let a mild verdict hide a failure.
VerdictLevel worse(VerdictLevel a, VerdictLevel b)
{
    return int(a) >= int(b) ? a : b;
}

// U+FFFD is what Qt's UTF-8 decoding puts in place of bytes it cannot read, so finding one means
// that part of the text was lost on the way. One that the sender really wrote counts as well.
bool hasReplacementCharacter(const QString &text)
{
    return text.contains(QChar(QChar::ReplacementCharacter));
}

// Accepts ASCII digits only, where QChar::isDigit() would also take those of other scripts. Empty
// text is not a number, so callers get false for it.
bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Shows at most the two largest units, cuts off the rest without rounding and drops the sign: 3725
// gives "1 h 2 min", and 90061 gives "1 dia 1 h". A second unit of zero is left out, so 120 gives
// "2 min".
QString durationText(qint64 seconds)
{
    const qint64 s = seconds < 0 ? -seconds : seconds;
    if (s < 60)
        return QStringLiteral("%1 s").arg(s);
    if (s < 3600)
        return s % 60 ? QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60) : QStringLiteral("%1 min").arg(s / 60);
    if (s < 86400) {
        const qint64 minutes = (s % 3600) / 60;
        return minutes ? QStringLiteral("%1 h %2 min").arg(s / 3600).arg(minutes) : QStringLiteral("%1 h").arg(s / 3600);
    }
    const qint64 days = s / 86400;
    const qint64 hours = (s % 86400) / 3600;
    const QString dayText = days == 1 ? QStringLiteral("1 dia") : QStringLiteral("%1 dias").arg(days);
    return hours ? dayText + QStringLiteral(" %1 h").arg(hours) : dayText;
}

QString numberText(double value, int decimals)
{
    QString text = brazil().toString(value, 'f', decimals);
    const QString comma = brazil().decimalPoint();
    // Zeros are stripped only after a decimal comma; without this test 100 shown with no decimals
    // would shrink to "1". With two decimals, 2.5 goes from "2,50" to "2,5", and 3 goes from
    // "3,00" through "3," to "3".
    if (text.contains(comma)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(comma))
            text.chop(1);
    }
    return text;
}

// Fields appear in the order of the calls. An absent field has its value dropped here, so a caller
// may pass the raw text along with the state it worked out.
void addField(DecodedAnswer &answer, const QString &key, const QString &label, const QString &value,
              DecodedField::State state)
{
    answer.fields.append(DecodedField{key, label, state == DecodedField::Absent ? QString() : value, state});
}

// Text of nothing but spaces counts as absent; other text keeps its surrounding spaces, so the
// field shows what was received.
void addTextField(DecodedAnswer &answer, const QString &key, const QString &label, const QString &value)
{
    if (value.trimmed().isEmpty())
        addField(answer, key, label, QString(), DecodedField::Absent);
    else
        addField(answer, key, label, value,
                 hasReplacementCharacter(value) ? DecodedField::Malformed : DecodedField::Ok);
}

// Only records the verdict and leaves answer.verdict alone; for a driver's answer
// concludeExplanation() lets it weigh on the whole later.
void addVerdict(DecodedAnswer &answer, const QString &key, const QString &label, VerdictLevel level,
                const QString &text, std::optional<double> value, const QString &unit)
{
    answer.verdicts.append(AnswerVerdict{key, label, level, text, value, unit});
}

NtpFigures NtpFigures::from(const QJsonObject &details)
{
    NtpFigures figures;
    // A figure that is missing, is not a JSON number or is not finite comes back empty, so that it
    // cannot be mistaken for a measured zero.
    auto finite = [&](const char *key) -> std::optional<double> {
        const QJsonValue v = details.value(QLatin1String(key));
        if (v.isDouble() && std::isfinite(v.toDouble()))
            return v.toDouble();
        return std::nullopt;
    };
    figures.offsetMs = finite("offsetMs");
    figures.delayMs = finite("delayMs");
    // The range is checked before the cast because converting a double that does not fit an int is
    // undefined. The limits are those of the one-byte stratum field in an NTP packet.
    if (const auto stratum = finite("stratum"); stratum && *stratum >= 0 && *stratum <= 255)
        figures.stratum = int(*stratum);
    figures.server = details.value(QStringLiteral("server")).toString();
    return figures;
}

} // namespace DecoderDetail

using namespace DecoderDetail;

namespace {

// The self-test's rule, as a QML page reads it: "code" !== 1 && "payload" !== "".
bool interfaceAnswered(const QJsonObject &result)
{
    const QJsonValue code = result.value(QStringLiteral("code"));
    const QJsonValue payload = result.value(QStringLiteral("payload"));
    // Only the number 1 is a refusal. The string "1" is not, just as the strict comparison in QML
    // tells them apart.
    const bool refused = code.isDouble() && code.toDouble() == 1.0;
    // A missing payload is not an empty one: in QML it is undefined, which differs from "", so the
    // interface counts as having answered.
    const bool empty = payload.isString() && payload.toString().isEmpty();
    return !refused && !empty;
}

// A result the client made itself rather than the server's own object.
bool isBuiltResult(const QJsonObject &result)
{
    // JSON keys are case-sensitive, and the test rests on that: lower-case "code" and "msgCode"
    // mark a built result, while a capitalised "Payload" or "Code" rules it out even when both
    // spellings are present.
    return result.value(QStringLiteral("code")).isDouble() && result.value(QStringLiteral("msgCode")).isString()
           && !result.contains(QStringLiteral("Payload")) && !result.contains(QStringLiteral("Code"));
}

// How the client shows a zero byte of a log (the symbol for null).
const QChar kZeroByteMark(0x2400);

// A log's bytes as the client decodes them: UTF-8, zero bytes marked.
QString logText(const QByteArray &bytes)
{
    // The size is passed explicitly so that the text after a zero byte is kept; a conversion that
    // treats the bytes as a C string would end at the first zero.
    QString text = QString::fromUtf8(bytes.constData(), bytes.size());
    text.replace(QChar(0), kZeroByteMark);
    return text;
}

QString countText(int n, const char *one, const char *many)
{
    // Only exactly one takes the singular, so zero reads "0 linhas". Larger counts are grouped in
    // the Brazilian way, as in "1.234 linhas".
    if (n == 1)
        return QStringLiteral("1 ") + QString::fromUtf8(one);
    return brazil().toString(n) + QLatin1Char(' ') + QString::fromUtf8(many);
}

QString base64Summary(const QString &text)
{
    // Counts the characters of the encoded text, whitespace included, not the bytes it decodes to.
    return QStringLiteral("Base64, ") + countText(text.size(), "caractere", "caracteres");
}

QString lineCount(const QString &text)
{
    // Counts line ends, plus one for a last line that lacks its own: "a\nb" and "a\nb\n" both have
    // two lines, and empty text has none.
    int lines = text.count(QLatin1Char('\n'));
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        ++lines;
    return countText(lines, "linha", "linhas");
}

// The extra fields of an answer whose layout we do not name; empty ones at
// the end are left out (some modules add one).
void addExtraFields(const QStringList &f, int from, int to, DecodedAnswer &answer)
{
    // Only empty parts at the end are dropped. One in the middle stays as an absent field, and
    // each key and label carries the part's position in the payload: from 5, the parts "", "x", ""
    // give an absent field 5 and a field 6.
    int last = to - 1;
    while (last >= from && f.at(last).isEmpty())
        --last;
    for (int i = from; i <= last; ++i)
        addTextField(answer, QStringLiteral("field%1").arg(i), QStringLiteral("Campo %1").arg(i), f.at(i));
}

bool isBase64Text(const QString &text)
{
    // Checks the alphabet only, not the length or the place of the padding, so a match does not
    // prove that the text decodes. Whitespace is allowed because encoders wrap lines; empty text
    // does not match.
    static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/=\\s]+$"));
    return base64.match(text).hasMatch();
}

// The certificate request of an activation: PEM as it is, bare Base64 given
// its armour so that the saved file is usable.
void addCsr(const QString &value, DecodedAnswer &answer)
{
    const QString label = QStringLiteral("Pedido de certificado (CSR)");
    QString text = value.trimmed();
    if (text.isEmpty()) {
        addField(answer, QStringLiteral("csr"), label, QString(), DecodedField::Absent);
        return;
    }
    // Line ends are made uniform before the text is counted and saved, so the attachment does not
    // mix two kinds.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    DecodedField::State state = DecodedField::Ok;
    // All three marks are needed. Text with only part of its armour fails the Base64 test below
    // too, since '-' is not in that alphabet, and ends up malformed.
    if (text.contains(QLatin1String("-----BEGIN")) && text.contains(QLatin1String("REQUEST-----"))
        && text.contains(QLatin1String("-----END"))) {
        // armoured already
    } else if (isBase64Text(text)) {
        // The old line breaks are removed first, then the body is cut anew into lines of 64
        // characters, as PEM has it. A body of 130 characters gives lines of 64, 64 and 2; with
        // the armour the field reads "PEM, 5 linhas".
        QString body = text;
        body.remove(QRegularExpression(QStringLiteral("\\s")));
        QString pem = QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\n");
        for (int i = 0; i < body.size(); i += 64)
            pem += body.mid(i, 64) + QLatin1Char('\n');
        text = pem + QStringLiteral("-----END CERTIFICATE REQUEST-----");
    } else {
        state = DecodedField::Malformed;
    }
    // Matters for armoured text, whose body was not checked above; the Base64 branch cannot
    // contain this character.
    if (hasReplacementCharacter(text))
        state = DecodedField::Malformed;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    // A sound request is summed up in the field, while a malformed one is shown as it came. The
    // attachment is made in both cases, so the user can still save what the module sent.
    addField(answer, QStringLiteral("csr"), label,
             state == DecodedField::Ok ? QStringLiteral("PEM, ") + lineCount(text) : value, state);
    answer.attachment = AnswerAttachment{AnswerAttachment::Csr, text, QStringLiteral("orv-csr.pem")};
}

// Characters of the log's Base64 as the module sent it that are not Base64
// (the client skipped them); -1 when the bytes that came are not at hand.
int invalidBase64Characters(const QJsonObject &exchange)
{
    // A missing flag counts as incomplete here: a cut body would not parse, or would give a count
    // for only part of the log.
    if (!exchange.value(QStringLiteral("bodyComplete")).toBool(false))
        return -1;
    // The payload is parsed again from the raw body because the client has already replaced the
    // log's Base64 with decoded text in the result it hands over.
    const QJsonValue payload = QJsonDocument::fromJson(exchange.value(QStringLiteral("body")).toString().toUtf8())
                                   .object()
                                   .value(QStringLiteral("Payload"));
    if (!payload.isString())
        return -1;
    // Section 5 is the sixth part, the one after the five of the head. When the payload has fewer
    // parts it is empty and the count is 0.
    const QString base64 = payload.toString().section(QLatin1Char('|'), 5, 5);
    int invalid = 0;
    for (const QChar c : base64) {
        const bool valid = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
                           || c == QLatin1Char('/') || c == QLatin1Char('=') || c.isSpace();
        invalid += valid ? 0 : 1;
    }
    return invalid;
}

void addLog(const QString &log, bool success, int invalidBase64, DecodedAnswer &answer, QStringList &notes)
{
    const QString label = QStringLiteral("Log extraído");
    // Both 0 (none found) and -1 (could not be counted) pass without a note.
    if (invalidBase64 > 0) {
        notes << QStringLiteral("O Base64 do log trazia %1 que não são Base64 e foram ignorados na decodificação; a "
                                "resposta bruta mostra o que o módulo enviou.")
                     .arg(countText(invalidBase64, "caractere", "caracteres"));
        answer.verdict = worse(answer.verdict, VerdictLevel::Warning);
    }
    // An empty log is worth a warning only when the module said it succeeded. After a refusal none
    // is expected, and neither field nor attachment is added.
    if (log.isEmpty()) {
        if (success) {
            addField(answer, QStringLiteral("log"), label, QString(), DecodedField::Absent);
            answer.verdict = worse(answer.verdict, VerdictLevel::Warning);
        }
        return;
    }
    // Zero bytes are counted by their visible mark, since the text arrives here already marked; a
    // U+2400 that was in the log itself is counted too.
    const int zeros = log.count(kZeroByteMark);
    QString value = lineCount(log) + QStringLiteral(", ") + countText(log.size(), "caractere", "caracteres");
    if (zeros > 0) {
        value += QStringLiteral(", ") + countText(zeros, "byte nulo", "bytes nulos");
        notes << QStringLiteral("O log contém %1, mostrados como \u2400; o texto segue depois deles.")
                     .arg(countText(zeros, "byte nulo", "bytes nulos"));
        answer.verdict = worse(answer.verdict, VerdictLevel::Warning);
    }
    // Damage changes only the state of the field. The log is attached whole, marks included.
    addField(answer, QStringLiteral("log"), label, value,
             hasReplacementCharacter(log) || zeros > 0 ? DecodedField::Malformed : DecodedField::Ok);
    answer.attachment = AnswerAttachment{AnswerAttachment::Log, log, QStringLiteral("orv-extrairlogs.log")};
}

void addDateTimeField(const QString &key, const QString &label, const QString &value, DecodedAnswer &answer)
{
    if (value.isEmpty()) {
        addField(answer, key, label, QString(), DecodedField::Absent);
        return;
    }
    // Expects exactly fourteen digits, year first. Text of another shape or an impossible moment,
    // such as month 13, gives an invalid QDateTime, and the text is then shown unchanged as
    // malformed.
    const QDateTime dt = QDateTime::fromString(value, QStringLiteral("yyyyMMddHHmmss"));
    if (dt.isValid())
        addField(answer, key, label, dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    else
        addField(answer, key, label, value, DecodedField::Malformed);
}

// Sale, cancellation and end-to-end test: a Base64 document and its data.
void addDocumentFields(const QStringList &f, const QString &prefix, DecodedAnswer &answer)
{
    auto value = [&](int i) { return i < f.size() ? f.at(i) : QString(); };
    // With nothing after the five parts of the head there is no document section, so no row of
    // absent fields is added. Once there is a sixth part, any later one that is missing reads as
    // empty and shows as absent.
    if (f.size() <= 5)
        return;
    const QString document = value(5);
    if (document.isEmpty())
        addField(answer, QStringLiteral("document"), QStringLiteral("Documento (CF-e)"), QString(), DecodedField::Absent);
    else
        addField(answer, QStringLiteral("document"), QStringLiteral("Documento (CF-e)"), base64Summary(document),
                 isBase64Text(document) ? DecodedField::Ok : DecodedField::Malformed);
    addDateTimeField(QStringLiteral("timestamp"), QStringLiteral("Data e hora"), value(6), answer);
    // Prefix 09 has two named parts after the time, at 7 and 8, so its extras start at 9. The
    // other prefixes have four, at 7 to 10, so theirs start at 11. A changed layout needs both the
    // indexes and this start adjusted.
    int next = 9;
    if (prefix == QLatin1String("09")) {
        addTextField(answer, QStringLiteral("documentNumber"), QStringLiteral("Número do documento"), value(7));
        addTextField(answer, QStringLiteral("accessKey"), QStringLiteral("Chave de acesso"), value(8));
    } else {
        addTextField(answer, QStringLiteral("accessKey"), QStringLiteral("Chave de acesso"), value(7));
        addTextField(answer, QStringLiteral("total"), QStringLiteral("Valor total"), value(8));
        addTextField(answer, QStringLiteral("consumer"), QStringLiteral("CPF/CNPJ do consumidor"), value(9));
        const QString signature = value(10);
        addField(answer, QStringLiteral("qrSignature"), QStringLiteral("Assinatura do QR Code"),
                 signature.isEmpty() ? QString() : base64Summary(signature),
                 signature.isEmpty() ? DecodedField::Absent : DecodedField::Ok);
        next = 11;
    }
    addExtraFields(f, next, f.size(), answer);
}

// What answered in place of the module's object, as far as its bytes tell.
QString notJsonHeadline(const QJsonObject &exchange)
{
    if (!exchange.contains(QStringLiteral("body")))
        return QStringLiteral("O driver respondeu sem o retorno do módulo");
    const QString body = exchange.value(QStringLiteral("body")).toString().trimmed();
    const QString type = exchange.value(QStringLiteral("contentType")).toString();
    // Tested before the content, because a body cut short would otherwise be blamed on invalid
    // JSON. Here a missing flag counts as complete, the opposite of invalidBase64Characters(), so
    // only an explicit false gives this headline.
    if (!exchange.value(QStringLiteral("bodyComplete")).toBool(true))
        return QStringLiteral("A resposta do driver veio cortada");
    if (body.isEmpty())
        return QStringLiteral("O driver respondeu com um corpo vazio, sem o retorno do módulo");
    if (body.startsWith(QLatin1Char('[')))
        return QStringLiteral("O driver respondeu com uma lista JSON, não com o retorno do módulo");
    if (body.startsWith(QLatin1Char('<')) || type.contains(QLatin1String("html"), Qt::CaseInsensitive))
        return QStringLiteral("O driver respondeu com uma página HTML, não com o retorno do módulo");
    if (body.startsWith(QLatin1Char('{')))
        return QStringLiteral("O driver respondeu com um JSON inválido, sem o retorno do módulo");
    return QStringLiteral("O driver respondeu com um texto que não é JSON, sem o retorno do módulo");
}

// An object without the module's return string: what answered instead, and where to look.
void explainMissingPayload(const QJsonObject &result, const DecoderContext &context, DecodedAnswer &answer)
{
    answer.verdict = VerdictLevel::Failure;
    // An empty object is taken to mean that no JSON object could be read, so the raw exchange is
    // examined for what came instead. An object with other keys did arrive, and only its "Payload"
    // is at fault.
    if (result.isEmpty()) {
        answer.headline = notJsonHeadline(context.exchange);
        answer.explanation =
            QStringLiteral("A resposta não era um objeto JSON (uma página HTML, uma lista, um corpo vazio "
                           "ou texto fora de UTF-8). Confira se a chave [driver] port (hoje %1) aponta para "
                           "o serviço do driver e consulte o log do serviço HTTPS; a resposta bruta mostra o "
                           "que respondeu.")
                .arg(QString::number(context.driverPort));
    } else {
        answer.headline = QStringLiteral("A resposta do driver não traz o retorno do módulo");
        answer.explanation = QStringLiteral("O objeto recebido não tem o texto \"Payload\"; veja a resposta bruta.");
    }
}

// The head every return string starts with, as the later steps need it.
struct ReturnHead
{
    QString returnCode;  // trimmed
    bool valid = false;  // five digits
    QString message;     // trimmed
};

// The common head: session, return code, message, tax authority's code and message.
ReturnHead addHeadFields(const QStringList &f, DecodedAnswer &answer)
{
    auto value = [&](int i) { return i < f.size() ? f.at(i) : QString(); };
    const QString session = value(0).trimmed();
    addField(answer, QStringLiteral("session"), QStringLiteral("Sessão"), session,
             session.isEmpty() ? DecodedField::Absent
                               : (isDigits(session) ? DecodedField::Ok : DecodedField::Malformed));
    ReturnHead head;
    head.returnCode = value(1).trimmed();
    // The trimmed code is what gets judged, while the field shows the part as received. Later
    // steps take the first two digits as the function's prefix and rely on this check having
    // passed.
    head.valid = head.returnCode.size() == 5 && isDigits(head.returnCode);
    addField(answer, QStringLiteral("returnCode"), QStringLiteral("Código de retorno"), value(1),
             head.returnCode.isEmpty() ? DecodedField::Absent
                                       : (head.valid ? DecodedField::Ok : DecodedField::Malformed));
    head.message = value(2).trimmed();
    addTextField(answer, QStringLiteral("message"), QStringLiteral("Mensagem do módulo"), value(2));
    const QString sefazCode = value(3).trimmed();
    addField(answer, QStringLiteral("sefazCode"), QStringLiteral("Código da SEFAZ"), value(3),
             sefazCode.isEmpty() ? DecodedField::Absent
                                 : (isDigits(sefazCode) ? DecodedField::Ok : DecodedField::Malformed));
    addTextField(answer, QStringLiteral("sefazMessage"), QStringLiteral("Mensagem da SEFAZ"), value(4));
    return head;
}

// Verdict, headline and notes of a readable return code.
void applyOutcome(Outcome outcome, const ReturnHead &head, DecodedAnswer &answer, QStringList &notes)
{
    const QString &rc = head.returnCode;
    // The module's own message is preferred, with our meaning of the code as the fallback, so
    // judgeReturnCode() has to fill in returnMeaning before it calls this.
    const QString shown = head.message.isEmpty() ? answer.returnMeaning : head.message;
    switch (outcome) {
    case Outcome::Success:
        answer.verdict = VerdictLevel::Ok;
        answer.headline = rc + QStringLiteral(" — ") + shown;
        if (head.message.isEmpty())
            notes << answer.returnMeaning + QLatin1Char('.');
        break;
    // Busy is passing, so it is a warning with advice on what to do. It still sets moduleRefused,
    // which is why judgeReturnCode() leaves this outcome out when it blames the stored settings.
    case Outcome::Busy:
        answer.verdict = VerdictLevel::Warning;
        answer.moduleRefused = true;
        answer.headline = QStringLiteral("Módulo ocupado (%1): %2").arg(rc, shown);
        notes << adviceFor(rc);
        break;
    // Only a warning, yet still not a success: the module did not do what was asked, so the body
    // is read as that of a refused request.
    case Outcome::Benign:
        answer.verdict = VerdictLevel::Warning;
        answer.moduleRefused = true;
        answer.headline = rc + QStringLiteral(" — ") + shown;
        notes << answer.returnMeaning + QLatin1Char('.');
        break;
    case Outcome::Refused:
        answer.verdict = VerdictLevel::Failure;
        answer.moduleRefused = true;
        answer.headline = QStringLiteral("Recusado pelo módulo (%1): %2").arg(rc, shown);
        notes << answer.returnMeaning + QLatin1Char('.') << adviceFor(rc);
        break;
    }
}

// A return code of another function than the command's: the answer may not be this request's.
void noteForeignFunction(const QString &code, const QString &rc, QStringList &notes)
{
    // A command with no known prefix cannot be compared and gets no note. If the command expects
    // 10 and the code is 06000, the note names function 06; the verdict stays as it was.
    const QString expected = expectedPrefix(code);
    if (expected.isEmpty() || rc.left(2) == expected)
        return;
    const QString function = functionName(rc.left(2));
    notes << QStringLiteral("O código de retorno é da função %1, não deste comando: a resposta pode "
                            "pertencer a outro pedido.")
                 .arg(function.isEmpty() ? QStringLiteral("de prefixo ") + rc.left(2)
                                         : QStringLiteral("de ") + function);
}

// The return code mapped to what it means for the technician; returns whether
// the module did what was asked.
bool judgeReturnCode(const QString &code, const QString &payload, const ReturnHead &head,
                     const DecoderContext &context, DecodedAnswer &answer, QStringList &notes)
{
    // Without a readable code nothing can be looked up, so returnCode and returnMeaning are left
    // unset and the body is treated as that of a failure.
    if (!head.valid) {
        answer.verdict = VerdictLevel::Failure;
        answer.headline = payload.isEmpty() ? QStringLiteral("O módulo respondeu com um retorno vazio")
                                            : QStringLiteral("Retorno do módulo sem código de retorno legível");
        notes << QStringLiteral("O retorno deveria começar por sessão|código de 5 dígitos|mensagem; "
                                "veja a resposta bruta.");
        return false;
    }
    answer.returnCode = head.returnCode;
    answer.returnMeaning = meaningOf(head.returnCode);
    const Outcome outcome = outcomeOf(head.returnCode);
    // Sets moduleRefused, which the next test reads, and adds its notes first, so that the store
    // problem can be put ahead of them.
    applyOutcome(outcome, head, answer, notes);
    // A refusal is most often the stored parameters' doing; when the
    // store cannot be read, that is what to mend first.
    if (answer.moduleRefused && outcome != Outcome::Busy && !context.storeProblem.isEmpty())
        notes.prepend(QStringLiteral("As configurações guardadas não puderam ser lidas, e os valores de "
                                     "ativação enviados podem ter ido vazios por isso: ")
                      + context.storeProblem);
    noteForeignFunction(code, head.returnCode, notes);
    return outcome == Outcome::Success;
}

// The log of a log extraction, and the fields around it.
void addExtractedLog(const QStringList &f, bool success, const QJsonObject &result, const DecoderContext &context,
                     DecodedAnswer &answer, QStringList &notes)
{
    // The client has already decoded the log and moved it behind the last field.
    const bool rewritten = result.value(QStringLiteral("Code")).toString() == QLatin1String("ExtrairLogs");
    QString log;
    int extrasEnd = f.size();
    int extrasStart = 6;
    // In a rewritten answer the log is the last part, so with seven parts it is number 6 and part
    // 5 is an extra; with six parts there are no extras. In an untouched answer the log is part 5
    // and extras start at 6. With fewer than six parts the log stays empty.
    if (f.size() >= 6) {
        if (rewritten) {
            log = f.constLast();
            extrasStart = 5;
            extrasEnd = f.size() - 1;
        } else {
            // QByteArray::fromBase64() skips characters outside the alphabet, so a damaged log
            // still gives some text.
            log = logText(QByteArray::fromBase64(f.at(5).toLatin1()));
        }
    }
    addLog(log, success, rewritten ? invalidBase64Characters(context.exchange) : -1, answer, notes);
    if (success && log.isEmpty())
        notes << QStringLiteral("O módulo confirmou a transferência, mas não enviou o log.");
    addExtraFields(f, extrasStart, extrasEnd, answer);
}

// What follows the head depends on the function that answered.
void addBodyFields(const QString &prefix, bool success, const QStringList &f, const QJsonObject &result,
                   const DecoderContext &context, DecodedAnswer &answer, QStringList &notes)
{
    // The status layout is read only on success; a refused query falls to the last branch, which
    // lists whatever follows the head.
    if (prefix == QLatin1String("10") && success) {
        decodeOperationalStatus(f, context, answer);
    } else if (prefix == QLatin1String("04")) {
        // The request is taken whatever the outcome, so one that came with a refusal can still be
        // saved. When the part is empty no field is added.
        if (f.size() > 5 && !f.at(5).isEmpty())
            addCsr(f.at(5), answer);
        addExtraFields(f, 6, f.size(), answer);
    } else if (prefix == QLatin1String("15")) {
        addExtractedLog(f, success, result, context, answer, notes);
    } else if (success && (prefix == QLatin1String("06") || prefix == QLatin1String("07")
                           || prefix == QLatin1String("09"))) {
        // The document layout holds only for a success. After a refusal the same parts are listed
        // as numbered extras instead of being given names they may not deserve.
        addDocumentFields(f, prefix, answer);
    } else {
        addExtraFields(f, 5, f.size(), answer);
    }
}

// The verdicts of the body weigh on the answer's; the notes become its explanation.
void concludeExplanation(const QString &payload, DecodedAnswer &answer, QStringList &notes)
{
    QStringList issues;
    // The answer ends up as severe as its worst single verdict, and the text of each one that is
    // not Ok is gathered into one sentence.
    for (const AnswerVerdict &v : qAsConst(answer.verdicts)) {
        answer.verdict = worse(answer.verdict, v.level);
        if (v.level != VerdictLevel::Ok)
            issues << v.text;
    }
    if (!issues.isEmpty())
        notes << QStringLiteral("Pontos a verificar: ") + issues.join(QStringLiteral("; ")) + QLatin1Char('.');
    if (hasReplacementCharacter(payload))
        notes << QStringLiteral("Parte do texto não veio em UTF-8 e aparece com caracteres trocados (\uFFFD).");
    // An empty note would leave a double space in the joined text, so empty ones are taken out
    // first.
    notes.removeAll(QString());
    answer.explanation = notes.join(QLatin1Char(' '));
}

void decodeDriverAnswer(const QString &code, const QJsonObject &result, const DecoderContext &context,
                        DecodedAnswer &answer)
{
    answer.kind = DecodedAnswer::Driver;
    const QJsonValue payloadValue = result.value(QStringLiteral("Payload"));
    // Without the string there is nothing to split, so the answer gets a headline and an
    // explanation but no fields.
    if (!payloadValue.isString()) {
        explainMissingPayload(result, context, answer);
        return;
    }
    const QString payload = payloadValue.toString();
    // Empty parts must be kept because each part is known by its position. An empty payload still
    // gives one empty part, so the list has at least one element.
    const QStringList f = payload.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    const ReturnHead head = addHeadFields(f, answer);
    QStringList notes;
    const bool success = judgeReturnCode(code, payload, head, context, answer, notes);
    // When the code is unreadable, the prefix that the command should get stands in, so the rest
    // of the payload can still be laid out; success is false in that case.
    const QString prefix = head.valid ? head.returnCode.left(2) : expectedPrefix(code);
    addBodyFields(prefix, success, f, result, context, answer, notes);
    concludeExplanation(payload, answer, notes);
}

int resultCode(const QJsonObject &result)
{
    // Gives -1 for a missing code, one that is not a number, a fraction such as 200.5 or a value
    // beyond a billion either way. The limits keep the cast within int.
    const double d = result.value(QStringLiteral("code")).toDouble(-1);
    return (std::isfinite(d) && d == std::floor(d) && d >= -1e9 && d <= 1e9) ? int(d) : -1;
}

} // namespace

namespace AnswerDecoder {

bool isProbeCode(const QString &code)
{
    // These codes are answered with an object of their own, without the '|' string. A probe left
    // out of this list would be read as a driver's answer and reported as lacking its "Payload".
    return code == QLatin1String("ServiceDazirVL") || code == QLatin1String("ServiceNTP")
           || code == QLatin1String("ServiceAPII") || code == QLatin1String("ServiceBLOB")
           || code == QLatin1String("ServiceLocal");
}

DecodedAnswer decode(const QString &code, const QJsonObject &result, const DecoderContext &context)
{
    // Copied so that a missing time can be filled in once; all the steps then measure against the
    // same moment.
    DecoderContext ctx = context;
    if (!ctx.now.isValid())
        ctx.now = QDateTime::currentDateTime();

    DecodedAnswer answer;
    answer.code = code;
    answer.raw = result;
    answer.exchange = ctx.exchange;
    // Worked out apart from the verdict: a refusal by the module can still count as an answer from
    // the interface.
    answer.interfaceOk = interfaceAnswered(result);

    if (isBuiltResult(result)) {
        // A built result is a success only for a probe with code 200. The same 200 for another
        // command goes to the error branch, since there is no module string to decode.
        if (resultCode(result) == 200 && isProbeCode(code)) {
            answer.kind = DecodedAnswer::Probe;
            decodeProbeSuccess(code, result, ctx, answer);
        } else {
            answer.kind = DecodedAnswer::Error;
            explainBuiltError(code, result, ctx, answer);
        }
    } else if (isProbeCode(code)) {
        answer.kind = DecodedAnswer::Probe;
        decodeProbeSuccess(code, result, ctx, answer);
    } else {
        decodeDriverAnswer(code, result, ctx, answer);
    }
    return answer;
}

} // namespace AnswerDecoder
