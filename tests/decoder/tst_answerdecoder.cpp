/*
 * Feeds results to AnswerDecoder::decode and checks the DecodedAnswer that comes back: its kind,
 * verdict, headline, fields, attachment, JSON and text. Most tests are pairs, where a _data slot
 * fills a table of results and expectations and the slot of the same name runs once per row. The
 * helpers in the unnamed namespace build those inputs: a context with fixed addresses and a fixed
 * time, results in the two shapes the decoder tells apart, and status payloads addressed by field
 * index. checkFields reads a small notation, "key=state" or "key:value", so that a row can name
 * just the fields it cares about. Some rows pass through ReplyInterpreter::success or the
 * simulator in FiscalAnswers first, which ties the decoder to what those two produce.
 */
#include "client/replyinterpreter.h"
#include "decoder/answerdecoder.h"
#include "decoder/answerexplainer.h"
#include "fiscalanswers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <cmath>

// The answer decoder as tables: module answers of every command, the
// operational status with its verdicts at their thresholds, every result the
// client builds, and the JSON and text the pages and the CLI show.
class tst_AnswerDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: X_data runs before X and supplies its rows. A _data slot
    // whose name does not match its test is not used as that test's table, and each QFETCH must
    // repeat a column's name and type exactly.
    void simulatorAnswers_data();
    void simulatorAnswers();
    void driverAnswers_data();
    void driverAnswers();
    void statusLayouts_data();
    void statusLayouts();
    void statusVerdicts_data();
    void statusVerdicts();
    void clockAgainstNtp_data();
    void clockAgainstNtp();
    void attachments_data();
    void attachments();
    void builtErrors_data();
    void builtErrors();
    void probeAnswers_data();
    void probeAnswers();
    void interfaceRule_data();
    void interfaceRule();
    void jsonShape();
    void text();
    void explainerForQml();
    void contextFromOptions();
};

namespace {

// The fixed "now" of the tests. The status values are stamped relative to it and context() hands
// it to the decoder, so days to expiry and clock differences come out the same whenever the tests
// run.
const QDateTime kNow(QDate(2024, 5, 2), QTime(12, 0, 0));

// The addresses reappear in the expected headlines. Only integratorApi carries a port (8080); the
// others leave it out, so rows that expect 443 for the web service or 123 for NTP check the
// decoder's default ports. identityProblem and ntpDetails stay unset here, and the tests that need
// them fill them in on their copy.
DecoderContext context()
{
    DecoderContext c;
    c.driverPort = 9015;
    c.webService = QStringLiteral("webservice.sefaz.example");
    c.ntpServer = QStringLiteral("ntp.sefaz.example");
    c.integratorApi = QStringLiteral("api.integrador.example:8080");
    c.blobStorage = QStringLiteral("blob.integrador.example");
    c.now = kNow;
    return c;
}

// The module's answer as the client hands it on, with capitalised keys. The lower-case keys of
// built() mark a result the client made itself, and the decoder has to tell the two apart, so the
// spelling of the keys matters.
QJsonObject driverResult(const QString &code, const QString &payload)
{
    return QJsonObject{{QStringLiteral("Code"), code}, {QStringLiteral("Payload"), payload}};
}

// A result made by the client instead of the module: an error, or the success of a probe with code
// 200.
QJsonObject built(int code, const QString &payload, const QString &msgCode)
{
    return QJsonObject{{QStringLiteral("code"), code},
                       {QStringLiteral("payload"), payload},
                       {QStringLiteral("msgCode"), msgCode}};
}

// The texts pass through fromUtf8, so accented literals keep their letters. An empty list,
// strings({}), means that a row makes no claim about fields.
QStringList strings(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *t : texts)
        list << QString::fromUtf8(t);
    return list;
}

// For results whose values have an unusual type, such as a number as Payload. Text that does not
// parse as a JSON object gives an empty object without a complaint, so a typing mistake in a row
// would quietly test the empty result instead.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Fourteen digits without separators: kNow becomes "20240502120000".
QString stamp(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyyMMddHHmmss"));
}

// The 23 status fields (indices 5 to 27) of a healthy module at kNow.
QStringList statusValues()
{
    // Position i in this list is field i + 5 of the whole payload: the serial number at position 0
    // is field 5, the module's time at position 12 is field 17, the expiry date at position 21 is
    // field 26. Changing the order or length here breaks every row that addresses a field through
    // with().
    return {QStringLiteral("900004019"), QStringLiteral("DHCP"), QStringLiteral("192.168.0.110"),
            QStringLiteral("00:1B:2C:3D:4E:5F"), QStringLiteral("255.255.255.0"), QStringLiteral("192.168.0.1"),
            QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4"), QStringLiteral("CONECTADO"), QStringLiteral("ALTO"),
            QStringLiteral("2 GB"), QStringLiteral("12 MB"), stamp(kNow), QStringLiteral("01.03.00"),
            QStringLiteral("0.07"), QStringLiteral("000123"), QStringLiteral("000001"), QStringLiteral("000123"),
            stamp(kNow.addSecs(-3600)), stamp(kNow.addSecs(-600)), QStringLiteral("20240115"),
            QStringLiteral("20290115"), QStringLiteral("0")};
}

// Puts five head fields (session 7, the return code, a message and two empty ones) before the
// values, so 23 values give 28 fields. The payload does not end in a separator unless the last
// value is empty, which is how rows produce an extra empty field.
QString statusPayload(const QStringList &values, const QString &returnCode = QStringLiteral("10000"))
{
    return (QStringList{QStringLiteral("7"), returnCode, QStringLiteral("Resposta com Sucesso."), QString(), QString()}
            + values)
        .join(QLatin1Char('|'));
}

// The index is the one in the payload, not in the list: with(v, 26, x) sets values[21]. It must
// lie between 5 and 4 plus the list's size, or the access runs outside the list. The list is taken
// by value, so the caller's copy keeps its healthy figures and calls can be nested to change
// several fields.
QStringList with(QStringList values, int index, const QString &value)
{
    values[index - 5] = value;
    return values;
}

// Every field with its state on one line, used in a failure message to show what the decoder found
// when an expected key is missing.
QString states(const DecodedAnswer &a)
{
    QStringList out;
    for (const DecodedField &f : a.fields)
        out << f.key + QLatin1Char('=') + DecodedAnswer::stateName(f.state);
    return out.join(QLatin1Char(' '));
}

// A failed check returns from this function, not from the test that called it. The test is still
// recorded as failed, but its remaining lines run.
void checkFields(const DecodedAnswer &a, const QStringList &expected)
{
    // "key=state" or "key:value"
    for (const QString &e : expected) {
        // Whichever separator comes first decides the form, so the value may contain both. In
        // "lastDocumentTime:02/05/2024 11:00:00" the first colon ends the key and the later ones
        // stay in the value.
        const int eq = e.indexOf(QLatin1Char('='));
        const int colon = e.indexOf(QLatin1Char(':'));
        const bool isState = eq > 0 && (colon < 0 || eq < colon);
        const QString key = e.left(isState ? eq : colon);
        const std::optional<DecodedField> f = a.field(key);
        // Must come before the optional is dereferenced below; on a missing key it leaves the
        // function.
        QVERIFY2(f, qPrintable(QStringLiteral("no field %1 in %2").arg(key, states(a))));
        if (isState)
            QCOMPARE(DecodedAnswer::stateName(f->state), e.mid(eq + 1));
        else
            QCOMPARE(f->value, e.mid(colon + 1));
    }
}

} // namespace

// Every answer the simulator gives, as the client hands it on, decodes
// cleanly: a success code, nothing absent that matters, nothing malformed.
void tst_AnswerDecoder::simulatorAnswers_data()
{
    // The rows come from the simulator's own list of commands, so a command added there is tested
    // here without a change to this table.
    QTest::addColumn<QString>("code");
    for (const QString &code : FiscalAnswers::commands())
        QTest::newRow(qPrintable(code)) << code;
}

void tst_AnswerDecoder::simulatorAnswers()
{
    QFETCH(QString, code);
    // The session is sent as the number 12 and is expected back as the text "12" at the end of the
    // test, since the decoder's field values are strings.
    const QJsonObject request{{QStringLiteral("Code"), code},
                              {QStringLiteral("NumSessao"), 12},
                              {QStringLiteral("CodAtivacao"), QStringLiteral("12345678")},
                              {QStringLiteral("CNPJContribuinte"), QStringLiteral("11111111000191")}};
    const QByteArray body = QJsonDocument(FiscalAnswers::answer(request)).toJson();
    DecoderContext c = context();
    // The simulator is not told about kNow, so the context takes the machine's time. Against the
    // fixed date of 2024, a status answer stamped with today's time would be judged as a clock far
    // off and the Ok check would fail.
    c.now = QDateTime::currentDateTime();
    // The body passes through ReplyInterpreter::success first, so the decoder sees the form the
    // client gives it and not the raw reply.
    const DecodedAnswer a = AnswerDecoder::decode(code, ReplyInterpreter::success(body), c);
    QCOMPARE(a.kind, DecodedAnswer::Driver);
    QVERIFY2(a.verdict == VerdictLevel::Ok, qPrintable(a.toText()));
    QVERIFY(!a.moduleRefused);
    // The success codes of the different commands share this ending: 08000, 10000 and 15000, for
    // example. The first two digits vary with the command, so they are left out of the comparison.
    QCOMPARE(a.returnCode.right(3), QStringLiteral("000"));
    QVERIFY(!a.headline.isEmpty());
    // Only malformed fields are refused. Absent ones are normal even in a success, such as the tax
    // authority's code and message when it has nothing to say.
    for (const DecodedField &f : a.fields)
        QVERIFY2(f.state != DecodedField::Malformed, qPrintable(f.key));
    QCOMPARE(a.field(QStringLiteral("session"))->value, QStringLiteral("12"));
}

// The module's return string: head, return code and meaning, refusals, and
// the known realities (extra empty field, text that was not UTF-8).
void tst_AnswerDecoder::driverAnswers_data()
{
    // The verdict and the refused flag are separate columns because neither follows from the
    // other: a busy module refuses with a mere warning, and an unreadable answer is a failure
    // without being a refusal.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("returnCode");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("headline");    // contained
    QTest::addColumn<QString>("explanation"); // contained; "" for an empty explanation
    QTest::addColumn<QStringList>("fields");  // "key=state" or "key:value"

    const QString consultar = QStringLiteral("ConsultarSAT");
    // The four separators give five fields: session, return code, message and the tax authority's
    // two, which are empty here and so count as absent. With a message from the module and a good
    // code there is nothing to explain, hence the empty explanation.
    QTest::newRow("success") << consultar << driverResult(consultar, QStringLiteral("2|08000|SAT em operação||"))
                             << "ok" << "08000" << false << "08000 — SAT em operação" << ""
                             << strings({"session:2", "returnCode=ok", "message:SAT em operação", "sefazCode=absent",
                                            "sefazMessage=absent"});
    // With no message from the module, the known meaning of 08000 takes its place in the headline
    // and also appears as the explanation. The message field itself stays absent, so the decoder's
    // own words are not passed off as the module's.
    QTest::newRow("success, message empty") << consultar << driverResult(consultar, QStringLiteral("2|08000|||"))
                                            << "ok" << "08000" << false << "08000 — Módulo em operação"
                                            << "Módulo em operação." << strings({"message=absent"});
    // Five separators make six fields, the last one empty. That surplus must neither shift the
    // others nor change the verdict. Busy is a warning because waiting is enough, though the
    // module did refuse the request.
    QTest::newRow("busy with the extra field")
        << consultar << driverResult(consultar, QStringLiteral("3|08098|SAT ocupado|||")) << "warning" << "08098"
        << true << "Módulo ocupado (08098): SAT ocupado" << "Aguarde alguns segundos"
        << strings({"returnCode=ok", "sefazMessage=absent"});
    QTest::newRow("unknown error") << consultar << driverResult(consultar, QStringLiteral("4|08099|||")) << "failure"
                                   << "08099" << true << "Erro desconhecido no módulo" << "Extrair Logs"
                                   << strings({});
    // The tax authority's code and message are shown but do not affect the verdict, which rests on
    // the return code.
    QTest::newRow("tax authority's code and message")
        << consultar << driverResult(consultar, QStringLiteral("5|08000|SAT em operação|1234|Mensagem da SEFAZ"))
        << "ok" << "08000" << false << "08000" << "" << strings({"sefazCode:1234", "sefazMessage:Mensagem da SEFAZ"});
    const QString ativar = QStringLiteral("AtivarSAT");
    // A refusal's headline has its own form, with the code in brackets and the module's text after
    // it. The next row leaves the message empty, and the known meaning of 04002 fills the gap.
    QTest::newRow("invalid activation code")
        << ativar << driverResult(ativar, QStringLiteral("6|04001|Código de ativação inválido||")) << "failure"
        << "04001" << true << "Recusado pelo módulo (04001): Código de ativação inválido" << "código de ativação"
        << strings({"returnCode:04001"});
    QTest::newRow("CNPJ mismatch") << ativar << driverResult(ativar, QStringLiteral("6|04002|||")) << "failure"
                                   << "04002" << true << "CNPJ do contribuinte não confere" << "CNPJ"
                                   << strings({});
    // Refused, but only a warning, since the module is already in the state that was asked for.
    // The headline keeps the neutral "code — message" form instead of "Recusado pelo módulo".
    QTest::newRow("already activated") << ativar << driverResult(ativar, QStringLiteral("6|04003|Já ativado||"))
                                       << "warning" << "04003" << true << "04003 — Já ativado" << "Módulo já ativado"
                                       << strings({});
    // The same situations, a wrong activation code and a busy module, arrive under other numbers
    // for each command: 10001 and 10098 here against 04001 and 08098 above. The table of meanings
    // has to know each one.
    const QString status = QStringLiteral("ConsultarStatusOperacionalORV");
    QTest::newRow("status, invalid activation code")
        << status << driverResult(status, QStringLiteral("7|10001|Código de ativação inválido||")) << "failure"
        << "10001" << true << "10001" << "código de ativação" << strings({});
    QTest::newRow("status, busy with the extra field")
        << status << driverResult(status, QStringLiteral("7|10098|Ocupado|||")) << "warning" << "10098" << true
        << "Módulo ocupado" << "Aguarde" << strings({});
    // The second logs row ends in five separators, which gives seven fields, two more than the
    // head. All of them after the code are empty, so both headline and explanation must come from
    // the known meaning of 15002.
    const QString logs = QStringLiteral("ExtrairLogs");
    QTest::newRow("logs, invalid activation code")
        << logs << driverResult(logs, QStringLiteral("8|15001|Código de ativação inválido||")) << "failure"
        << "15001" << true << "15001" << "código de ativação" << strings({});
    QTest::newRow("logs, transfer in progress, extra field")
        << logs << driverResult(logs, QStringLiteral("8|15002|||||")) << "warning" << "15002" << true
        << "Transferência em andamento" << "Transferência em andamento." << strings({});
    // Each U+FFFD stands for a byte that could not be read as UTF-8. The message is marked
    // malformed and the explanation mentions the encoding, but the verdict stays ok because the
    // return code is readable.
    QTest::newRow("text that was not UTF-8")
        << consultar << driverResult(consultar, QStringLiteral("2|08000|SAT em opera\uFFFD\uFFFDo||")) << "ok"
        << "08000" << false << "SAT em opera" << "UTF-8" << strings({"message=malformed", "returnCode=ok"});
    // 04000 belongs to activation, not to ConsultarSAT. It is still accepted as a success, and the
    // explanation says that the code is that of another request.
    QTest::newRow("return code of another function")
        << consultar << driverResult(consultar, QStringLiteral("2|04000|Ativado||")) << "ok"
        << "04000" << false << "04000" << "outro pedido" << strings({});
    // A command and a code that the decoder does not know. It must fall back on the module's own
    // text for the headline and call the outcome a failure, never a success by default.
    QTest::newRow("unknown code of the simulator")
        << QStringLiteral("Bogus") << driverResult(QStringLiteral("Bogus"),
                                                   QStringLiteral("2|99999|Comando desconhecido: \"Bogus\"||"))
        << "failure" << "99999" << true << "Comando desconhecido" << "sem significado conhecido" << strings({});
    // "8000" has four digits, so it is not taken as a return code and is not padded to 08000.
    // returnCode stays empty, and without a code nothing can be called a refusal, so the flag is
    // false although the verdict is a failure.
    QTest::newRow("return code unreadable") << consultar << driverResult(consultar, QStringLiteral("2|8000|x||"))
                                            << "failure" << "" << false << "sem código de retorno legível"
                                            << "sessão|código" << strings({"returnCode=malformed"});
    // A damaged session number is marked on its field only; the return code still decides the
    // verdict.
    QTest::newRow("session unreadable") << consultar << driverResult(consultar, QStringLiteral("x2|08000|ok||"))
                                        << "ok" << "08000" << false << "08000" << "" << strings({"session=malformed"});
    // An empty payload leaves session and return code absent, not malformed: there was nothing to
    // read, as opposed to something unreadable.
    QTest::newRow("empty payload") << consultar << driverResult(consultar, QString()) << "failure" << "" << false
                                   << "retorno vazio" << "sessão|código" << strings({"session=absent", "returnCode=absent"});
    // Fields that the string does not reach are reported as absent, the same as empty ones, so the
    // fields of the head are there for a reader to find in either case.
    QTest::newRow("head cut short") << consultar << driverResult(consultar, QStringLiteral("2|08000"))
                                    << "ok" << "08000" << false << "08000 — Módulo em operação" << "Módulo em operação."
                                    << strings({"message=absent", "sefazCode=absent", "sefazMessage=absent"});
    // The kind follows from the command's name, so an empty object under a driver command is a
    // failed driver answer. The same empty object is a success for an HTTP probe, as in the
    // probeAnswers table.
    QTest::newRow("not a JSON object") << consultar << QJsonObject() << "failure" << "" << false
                                       << "sem o retorno do módulo" << "[driver] port (hoje 9015)" << strings({});
    // The bytes e7 and e3 are not valid UTF-8 in this place, so the body cannot be parsed as JSON.
    // The row checks that the headline is the one for a missing answer and that the explanation
    // names the encoding as a cause.
    QTest::newRow("body not UTF-8, as the client reads it")
        << consultar << ReplyInterpreter::success("{\"Code\":\"ConsultarSAT\",\"Payload\":\"2|08000|opera\xe7\xe3o||\"}")
        << "failure" << "" << false << "sem o retorno do módulo" << "fora de UTF-8" << strings({});
    // The key is there with the number 5 as its value. It must not be converted to text and split,
    // so the explanation points at Payload itself.
    QTest::newRow("Payload not text") << consultar << json("{\"Code\":\"ConsultarSAT\",\"Payload\":5}") << "failure"
                                      << "" << false << "não traz o retorno" << "Payload" << strings({});
    // Splitting gives the session, 08000, "ok", three empty fields, "x" and a last empty one. The
    // empty field at index 5 has to be listed as well, because "x" after it is shown under its own
    // index as field6.
    QTest::newRow("extra fields shown") << consultar << driverResult(consultar, QStringLiteral("2|08000|ok||||x|"))
                                        << "ok" << "08000" << false << "08000" << ""
                                        << strings({"field5=absent", "field6:x"});
}

void tst_AnswerDecoder::driverAnswers()
{
    QFETCH(QString, code);
    QFETCH(QJsonObject, result);
    QFETCH(QString, verdict);
    QFETCH(QString, returnCode);
    QFETCH(bool, refused);
    QFETCH(QString, headline);
    QFETCH(QString, explanation);
    QFETCH(QStringList, fields);

    const DecodedAnswer a = AnswerDecoder::decode(code, result, context());
    QCOMPARE(a.kind, DecodedAnswer::Driver);
    QCOMPARE(DecodedAnswer::levelName(a.verdict), verdict);
    QCOMPARE(a.returnCode, returnCode);
    QCOMPARE(a.moduleRefused, refused);
    QVERIFY2(a.headline.contains(headline), qPrintable(a.headline));
    // An empty expectation needs its own branch: every string contains "", so the contains check
    // would accept any explanation.
    if (explanation.isEmpty())
        QVERIFY2(a.explanation.isEmpty(), qPrintable(a.explanation));
    else
        QVERIFY2(a.explanation.contains(explanation), qPrintable(a.explanation));
    // A code that could be read must come with some meaning, even 99999, which has no known one.
    if (!returnCode.isEmpty())
        QVERIFY(!a.returnMeaning.isEmpty());
    checkFields(a, fields);
}

// The 23 status fields stay in their places: field 22 left out, an extra
// empty field, fields cut short, fields beyond the 23.
void tst_AnswerDecoder::statusLayouts_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("verdict");

    // The values run from field 5 to field 27. Rows below drop, add or replace single ones and
    // then check that the fields around them are still found under their own keys.
    const QStringList v = statusValues();
    // The times follow from kNow: the last document is 3600 seconds earlier, so 12:00:00 becomes
    // 11:00:00, written in day/month/year order. The operation state shows the module's digit
    // together with its meaning.
    const QStringList all = strings({"serial:900004019", "lanIp:192.168.0.110", "lastListed:000123",
                                     "lastDocumentTime:02/05/2024 11:00:00", "certificateIssued:15/01/2024",
                                     "certificateExpires:15/01/2029", "operationState:0 — desbloqueado"});
    QTest::newRow("23 fields") << statusPayload(v) << all << "ok";
    // 29 fields in place of 28; the empty one at the end is not reported as a change of layout.
    QTest::newRow("extra empty field") << statusPayload(v + QStringList{QString()}) << all << "ok";
    QStringList without22 = v;
    // Field 22 is at position 17 of the list. Without it the payload has 27 fields, and everything
    // from field 23 on arrives one place early.
    without22.removeAt(22 - 5);
    // Read by position alone, the last document's time would land in lastListed and each later
    // field in its neighbour's place. The expected result is a gap at lastListed with the rest
    // back where it belongs.
    const QStringList shifted = strings({"serial:900004019", "firstListed:000001", "lastListed=absent",
                                         "lastDocumentTime:02/05/2024 11:00:00", "lastTransmission:02/05/2024 11:50:00",
                                         "certificateExpires:15/01/2029", "operationState:0 — desbloqueado"});
    QTest::newRow("field 22 missing") << statusPayload(without22) << shifted << "ok";
    // The hardest layout: one field missing and one empty field added give 28 again, the count of
    // a complete status. The number of fields cannot reveal the gap, so what the fields contain
    // has to.
    QTest::newRow("field 22 missing, extra empty field")
        << statusPayload(without22 + QStringList{QString()}) << shifted << "ok";
    // Twelve values reach from field 5 to field 16. The module's time and everything after it are
    // absent, and the missing certificate date alone is enough to turn the overall verdict into a
    // warning.
    QTest::newRow("cut after the memory fields")
        << statusPayload(v.mid(0, 12)) << strings({"memoryUsed:12 MB", "moduleTime=absent", "operationState=absent"})
        << "warning";
    // A 24th value is kept and named after its index, field28, instead of being dropped or pushing
    // the known ones aside.
    QTest::newRow("one more field") << statusPayload(v + QStringList{QStringLiteral("X")})
                                    << strings({"operationState:0 — desbloqueado", "field28:X"}) << "ok";
    // 300 is too large for a part of an IPv4 address, "zz" is no MAC address, and the date at 25
    // has hyphens where eight digits are expected. The text is kept as received beside its
    // malformed state. The overall verdict stays ok since none of the six verdicts rests on these
    // three fields.
    QTest::newRow("malformed fields")
        << statusPayload(with(with(with(v, 7, QStringLiteral("192.168.0.300")), 8, QStringLiteral("zz")), 25,
                              QStringLiteral("2024-01-15")))
        << strings({"lanIp=malformed", "lanIp:192.168.0.300", "lanMac=malformed", "certificateIssued=malformed",
                       "lanMask=ok"})
        << "ok";
    // An empty field in the middle still holds its place, so it is not mistaken for the missing
    // field of the rows above.
    QTest::newRow("empty DNS 2") << statusPayload(with(v, 12, QString())) << strings({"dns2=absent", "dns1=ok"})
                                 << "ok";
    QTest::newRow("replacement characters")
        << statusPayload(with(v, 18, QStringLiteral("01.0\uFFFD"))) << strings({"softwareVersion=malformed"})
        << "ok";
}

void tst_AnswerDecoder::statusLayouts()
{
    QFETCH(QString, payload);
    QFETCH(QStringList, fields);
    QFETCH(QString, verdict);
    // This test uses the name ending in ORV and statusVerdicts the one without it; the same 23
    // fields are expected under both.
    const QString code = QStringLiteral("ConsultarStatusOperacionalORV");
    const DecodedAnswer a = AnswerDecoder::decode(code, driverResult(code, payload), context());
    QCOMPARE(a.returnCode, QStringLiteral("10000"));
    checkFields(a, fields);
    QCOMPARE(DecodedAnswer::levelName(a.verdict), verdict);
    // 5 head fields and the 23 status fields, always, in their order
    QVERIFY(a.fields.size() >= 28);
    QCOMPARE(a.fields.at(5).key, QStringLiteral("serial"));
    QCOMPARE(a.fields.at(27).key, QStringLiteral("operationState"));
    // The number of verdicts does not depend on the payload. When the field behind one is missing
    // the verdict is still given, without a figure, instead of being left out, so a cut answer
    // cannot look healthier than a full one.
    QCOMPARE(a.verdicts.size(), 6);
}

// Each verdict at its thresholds, with the figure it rests on.
void tst_AnswerDecoder::statusVerdicts_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("level");
    QTest::addColumn<double>("value"); // NaN: none
    QTest::addColumn<QString>("text"); // contained

    const QStringList v = statusValues();
    // A double column cannot hold "no value", so NaN stands for it. NaN is not equal to itself,
    // which is why the test asks isnan instead of comparing.
    const double none = std::nan("");
    // The figure of this verdict is the number of days from kNow's date to the expiry date: 29
    // days gives 20240531 and 30 days gives 20240601. Below 0 is a failure, 0 to 29 a warning, 30
    // and more ok.
    auto expires = [&](int days) { return with(v, 26, kNow.date().addDays(days).toString(QStringLiteral("yyyyMMdd"))); };
    QTest::newRow("certificate expired yesterday") << expires(-1) << "certificate" << "failure" << -1.0 << "vencido em 01/05/2024";
    QTest::newRow("certificate expires today") << expires(0) << "certificate" << "warning" << 0.0 << "vence hoje";
    QTest::newRow("certificate in 1 day") << expires(1) << "certificate" << "warning" << 1.0 << "vence em 1 dia";
    QTest::newRow("certificate in 29 days") << expires(29) << "certificate" << "warning" << 29.0 << "vence em 29 dias";
    QTest::newRow("certificate in 30 days") << expires(30) << "certificate" << "ok" << 30.0 << "faltam 30 dias";
    // Eight digits, but month 13 does not exist. Unreadable and absent both give a warning without
    // a figure and differ only in the text.
    QTest::newRow("certificate unreadable") << with(v, 26, QStringLiteral("20291301")) << "certificate" << "warning"
                                            << none << "ilegível";
    // The first 21 values end at field 25, so the expiry date and the operation state are both
    // missing.
    QTest::newRow("certificate absent") << QStringList(v.mid(0, 21)) << "certificate" << "warning" << none << "não informado";

    // Total first, then used: fields 15 and 16. The verdict's figure is used divided by total.
    auto memory = [&](const char *total, const char *used) {
        return with(with(v, 15, QLatin1String(total)), 16, QLatin1String(used));
    };
    QTest::newRow("memory 79%") << memory("100 MB", "79 MB") << "memory" << "ok" << 0.79 << "79% usada";
    // 799 / 1000 is 0.799, still below the limit of 0.80. The percentage is cut and not rounded,
    // because "80% usada" beside an ok verdict would contradict the limit.
    QTest::newRow("memory 79.9%") << memory("1000", "799") << "memory" << "ok" << 0.799 << "79% usada";
    // Both limits belong to the worse side: exactly 0.80 is already a warning and exactly 0.95
    // already a failure.
    QTest::newRow("memory 80%") << memory("100 MB", "80 MB") << "memory" << "warning" << 0.80 << "80% usada";
    QTest::newRow("memory 94%") << memory("100 MB", "94 MB") << "memory" << "warning" << 0.94 << "94%";
    QTest::newRow("memory 95%") << memory("100 MB", "95 MB") << "memory" << "failure" << 0.95 << "95%";
    // 2 GB are 2048 MB, and 1638,4 / 2048 is 0.80. The row checks the factor of 1024 and the
    // decimal comma together; with a factor of 1000 the ratio would be about 0.82.
    QTest::newRow("memory units differ") << memory("2 GB", "1638,4 MB") << "memory" << "warning" << 0.80 << "80%";
    QTest::newRow("memory in Gbytes") << memory("4 Gbytes", "1 Gbyte") << "memory" << "ok" << 0.25 << "25%";
    // A number without a unit takes the unit of the other figure: 1 of 2 GB is 0.5. Read as single
    // bytes it would come out close to zero.
    QTest::newRow("memory bare and with unit") << memory("2 GB", "1") << "memory" << "ok" << 0.5 << "50%";
    // 12 / 2048 is about 0.00586. Small shares get one decimal so that they do not show as 0%, and
    // that decimal is cut too: 0.586% is shown as "0,5%".
    QTest::newRow("memory small") << memory("2 GB", "12 MB") << "memory" << "ok" << 12.0 / 2048 << "0,5%";
    // More used than there is in total, and a total of zero two rows below, are both readable but
    // make no sense together. Neither gives a figure, and the zero must not be divided by.
    QTest::newRow("memory used over total") << memory("1 GB", "2 GB") << "memory" << "warning" << none << "incoerentes";
    QTest::newRow("memory unreadable") << memory("muita", "12 MB") << "memory" << "warning" << none << "ilegível";
    QTest::newRow("memory total zero") << memory("0", "0") << "memory" << "warning" << none << "incoerentes";
    // Figures that overflow to infinity (whose ratio is NaN) give no figure and no metric.
    const QByteArray googol = QByteArray("1") + QByteArray(300, '0') + QByteArray(" TB");
    // 10^300 still fits in a double, but a terabyte is 1024^4 bytes, about 1.1 × 10^12, and the
    // product is beyond the largest double of about 1.8 × 10^308.
    QTest::newRow("memory of 10^300 TB") << memory(googol.constData(), googol.constData()) << "memory" << "warning" << none
                                         << "valor inválido";
    // A finite figure divided by infinity is 0, which would pass for an empty memory with an ok
    // verdict. The overflow has to be noticed in the total itself, before the division.
    QTest::newRow("memory total overflows") << memory(googol.constData(), "1 MB") << "memory" << "warning" << none
                                            << "valor inválido";

    // Positive seconds put the module ahead of the reference time, negative ones behind it, and
    // the verdict's figure keeps that sign.
    auto clock = [&](qint64 seconds) { return with(v, 17, stamp(kNow.addSecs(seconds))); };
    QTest::newRow("clock right") << clock(0) << "clock" << "ok" << 0.0 << "acertado";
    // Exactly 300 seconds is still ok and 301 is a warning, in both directions. The figure is in
    // seconds while the text splits it into units and leaves out those that are zero.
    QTest::newRow("clock 5 min ahead") << clock(300) << "clock" << "ok" << 300.0 << "adiantado 5 min";
    QTest::newRow("clock 5 min 1 s ahead") << clock(301) << "clock" << "warning" << 301.0 << "adiantado 5 min 1 s";
    QTest::newRow("clock 5 min 1 s behind") << clock(-301) << "clock" << "warning" << -301.0 << "atrasado 5 min 1 s";
    QTest::newRow("clock 1 h behind") << clock(-3600) << "clock" << "warning" << -3600.0 << "atrasado 1 h";
    // 86400 + 3600 = 90000 seconds, written as one day and one hour. An hour off is a warning;
    // this much is a failure.
    QTest::newRow("clock a day ahead") << clock(86400 + 3600) << "clock" << "failure" << 90000.0 << "1 dia 1 h";
    // The right length and nothing but digits, yet month 0 and day 0 are no date, so a check of
    // the form alone is not enough.
    QTest::newRow("clock unreadable") << with(v, 17, QStringLiteral("00000000000000")) << "clock" << "warning"
                                      << none << "ilegível";

    QTest::newRow("LAN connected") << v << "lan" << "ok" << none << "conectada";
    // NAO_CONECTADO contains CONECTADO, so a search within the text would report the cable as
    // plugged in; the whole word has to be compared.
    QTest::newRow("LAN disconnected") << with(v, 13, QStringLiteral("NAO_CONECTADO")) << "lan" << "failure" << none
                                      << "desconectada";
    // An unknown word is neither good nor bad news: it gives a warning that repeats the word as
    // received.
    QTest::newRow("LAN unknown") << with(v, 13, QStringLiteral("TALVEZ")) << "lan" << "warning" << none << "TALVEZ";
    QTest::newRow("battery high") << v << "battery" << "ok" << none << "alto";
    QTest::newRow("battery medium") << with(v, 14, QStringLiteral("MEDIO")) << "battery" << "ok" << none << "médio";
    QTest::newRow("battery low") << with(v, 14, QStringLiteral("BAIXO")) << "battery" << "warning" << none << "baixo";

    // The figure of this verdict is the state's own number. Of the blocked states only 3, the
    // autonomous block, is a warning; 1, 2 and 4 are failures.
    QTest::newRow("unblocked") << v << "operation" << "ok" << 0.0 << "desbloqueado";
    QTest::newRow("blocked by the tax authority") << with(v, 27, QStringLiteral("1")) << "operation" << "failure"
                                                  << 1.0 << "SEFAZ";
    QTest::newRow("blocked by the taxpayer") << with(v, 27, QStringLiteral("2")) << "operation" << "failure" << 2.0
                                             << "contribuinte";
    QTest::newRow("autonomous block") << with(v, 27, QStringLiteral("3")) << "operation" << "warning" << 3.0
                                      << "autônomo";
    QTest::newRow("blocked for deactivation") << with(v, 27, QStringLiteral("4")) << "operation" << "failure" << 4.0
                                              << "desativação";
    // 7 is a number but not a known state, so it is treated as unreadable and no figure is given.
    QTest::newRow("operation state unknown") << with(v, 27, QStringLiteral("7")) << "operation" << "warning" << none
                                             << "ilegível";
}

void tst_AnswerDecoder::statusVerdicts()
{
    QFETCH(QStringList, values);
    QFETCH(QString, key);
    QFETCH(QString, level);
    QFETCH(double, value);
    QFETCH(QString, text);

    const QString code = QStringLiteral("ConsultarStatusOperacional");
    const DecodedAnswer a = AnswerDecoder::decode(code, driverResult(code, statusPayload(values)), context());
    const std::optional<AnswerVerdict> v = a.verdictFor(key);
    // Ends the test when the verdict is missing; the lines below dereference the optional.
    QVERIFY(v);
    QCOMPARE(DecodedAnswer::levelName(v->level), level);
    QVERIFY2(v->text.contains(text), qPrintable(v->text));
    // A missing figure must be an empty optional, not a NaN inside one.
    if (std::isnan(value)) {
        QVERIFY(!v->value);
    } else {
        QVERIFY(v->value);
        // QCOMPARE allows doubles a small relative difference, which ratios such as 1638,4 / 2048
        // need.
        QCOMPARE(*v->value, value);
    }
    // the overall verdict is the worst of them, and a problem is named in the explanation
    VerdictLevel worst = VerdictLevel::Ok;
    // std::max ranks the levels by the order of their enumerators. Ok has to stay the lowest and
    // the worst level the highest, or this loop would pick the wrong one.
    for (const AnswerVerdict &each : a.verdicts)
        worst = std::max(worst, each.level);
    QCOMPARE(a.verdict, worst);
    // A verdict that is not ok has its full text repeated in the explanation, so a reader of the
    // explanation alone still learns of it.
    if (v->level != VerdictLevel::Ok)
        QVERIFY2(a.explanation.contains(v->text), qPrintable(a.explanation));
}

// With the NTP probe's figures the module's clock is judged against the
// server's time (this machine's plus the measured offset).
void tst_AnswerDecoder::clockAgainstNtp_data()
{
    QTest::addColumn<qint64>("moduleAhead"); // of this machine, seconds
    QTest::addColumn<double>("offsetMs");     // the server's clock minus this machine's
    QTest::addColumn<QString>("level");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    // The figure is the module's lead over this machine minus the server's. Here 400 - 400000/1000
    // = 0: the module is right and it is this machine that lags.
    QTest::newRow("machine behind, module right") << qint64(400) << 400000.0 << "ok" << 0.0 << "acertado em relação ao servidor NTP";
    // -400 - 0 = -400 seconds, which is 6 min 40 s behind and beyond the limit of 300.
    QTest::newRow("machine right, module behind") << qint64(-400) << 0.0 << "warning" << -400.0 << "atrasado 6 min 40 s";
    // 0 - (-400) = 400 seconds ahead of the server. Without the probe's figures this module would
    // pass as right, so the text also says that it agrees with this computer, which points to a
    // fault shared by both.
    QTest::newRow("module agrees with a wrong machine") << qint64(0) << -400000.0 << "warning" << 400.0
                                                        << "e acertado em relação a este computador";
}

void tst_AnswerDecoder::clockAgainstNtp()
{
    QFETCH(qint64, moduleAhead);
    QFETCH(double, offsetMs);
    QFETCH(QString, level);
    QFETCH(double, value);
    QFETCH(QString, text);

    DecoderContext c = context();
    // Offset and delay are in milliseconds, while the verdict's figure is in seconds; a slip in
    // the conversion would show as a factor of 1000.
    c.ntpDetails = QJsonObject{{QStringLiteral("offsetMs"), offsetMs},
                               {QStringLiteral("delayMs"), 4},
                               {QStringLiteral("stratum"), 2},
                               {QStringLiteral("server"), QStringLiteral("127.0.0.1:123")}};
    const QString code = QStringLiteral("ConsultarStatusOperacional");
    // Field 17 is the module's own time. It is written relative to kNow, which the context gives
    // as this machine's time.
    const QString payload = statusPayload(with(statusValues(), 17, stamp(kNow.addSecs(moduleAhead))));
    const std::optional<AnswerVerdict> v =
        AnswerDecoder::decode(code, driverResult(code, payload), c).verdictFor(QStringLiteral("clock"));
    QVERIFY(v);
    QCOMPARE(DecodedAnswer::levelName(v->level), level);
    QCOMPARE(*v->value, value);
    QCOMPARE(v->unit, QStringLiteral("seconds"));
    QVERIFY2(v->text.contains(text), qPrintable(v->text));
    // The text names the server that the judgement rests on, taken from the details and not from
    // the configured ntpServer.
    QVERIFY(v->text.contains(QLatin1String("(127.0.0.1:123)")));
}

// The certificate request and the extracted log become attachments.
void tst_AnswerDecoder::attachments_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("kind"); // "" for none
    QTest::addColumn<QString>("text"); // the attachment's text, or its start for a CSR
    QTest::addColumn<QStringList>("fields");

    // The simulator makes the certificate request itself, so its content is not known here and the
    // row only checks that the text begins like a PEM request.
    const QJsonObject activation{{QStringLiteral("Code"), QStringLiteral("AtivarSAT")},
                                 {QStringLiteral("NumSessao"), 4},
                                 {QStringLiteral("CodAtivacao"), QStringLiteral("12345678")},
                                 {QStringLiteral("CNPJContribuinte"), QStringLiteral("11111111000191")}};
    const QJsonObject simulated = FiscalAnswers::answer(activation);
    const QString pemStart = QStringLiteral("-----BEGIN CERTIFICATE REQUEST-----\n");
    QTest::newRow("CSR as PEM") << "AtivarSAT" << simulated << "csr" << pemStart << strings({"csr=ok"});
    // The request is field 5, right after the head. Without PEM lines around it the decoder has to
    // add them: 32 characters fit on one line, which with the first and the last makes "PEM, 3
    // linhas". The return code 04006 brings a request just as 04000 does.
    QTest::newRow("CSR in bare Base64")
        << "AtivarSAT" << driverResult(QStringLiteral("AtivarSAT"), QStringLiteral("4|04006|CSR gerado|||TUlJQ2lqQ0NBWElDQVFBd1JURUxNQWtH"))
        << "csr" << pemStart + QStringLiteral("TUlJQ2lqQ0NBWElDQVFBd1JURUxNQWtH\n-----END CERTIFICATE REQUEST-----\n")
        << strings({"csr=ok", "csr:PEM, 3 linhas"});
    // Characters outside the Base64 alphabet. The text is offered unchanged for inspection, with
    // no PEM lines around it, and the field is marked malformed.
    QTest::newRow("CSR not readable") << "AtivarSAT"
                                      << driverResult(QStringLiteral("AtivarSAT"), QStringLiteral("4|04000|ok|||#$%"))
                                      << "csr" << "#$%" << strings({"csr=malformed"});
    // A refusal carries no request, so an empty kind is expected: no attachment at all, not one
    // with an empty text.
    QTest::newRow("activation refused: no CSR") << "AtivarSAT"
                                                << driverResult(QStringLiteral("AtivarSAT"), QStringLiteral("4|04001|x||"))
                                                << "" << "" << strings({});

    const QString log = FiscalAnswers::sampleLog();
    const QByteArray base64 = log.toUtf8().toBase64();
    const QJsonObject logs{{QStringLiteral("Code"), QStringLiteral("ExtrairLogs")},
                           {QStringLiteral("NumSessao"), 5},
                           {QStringLiteral("CodAtivacao"), QStringLiteral("12345678")}};
    // The row expects the log as plain text, equal to the simulator's sample. The count of
    // characters is QString::size, which counts UTF-16 units and not bytes.
    QTest::newRow("log as the client hands it on")
        << "ExtrairLogs" << ReplyInterpreter::success(QJsonDocument(FiscalAnswers::answer(logs)).toJson()) << "log"
        << log << QStringList{QStringLiteral("log=ok"), QStringLiteral("log:5 linhas, %1 caracteres").arg(log.size())};
    // In the module's string "extra" stands at index 6, after the log, yet it is expected under
    // the key field5. The log itself must end before the separator and not swallow the extra
    // field.
    QTest::newRow("log with a seventh field, as handed on")
        << "ExtrairLogs"
        << ReplyInterpreter::success("{\"Code\":\"ExtrairLogs\",\"Payload\":\"5|15000|ok|||" + base64 + "|extra\"}")
        << "log" << log << strings({"log=ok", "field5:extra"});
    // json() bypasses ReplyInterpreter, so the log reaches the decoder still in Base64 and the
    // decoder has to unpack it. The echoed Code is in lower case, while the command passed to
    // decode is spelled as usual.
    QTest::newRow("log still in Base64 (another code echoed)")
        << "ExtrairLogs" << json(QByteArray("{\"Code\":\"extrairlogs\",\"Payload\":\"5|15000|ok|||" + base64 + "\"}").constData())
        << "log" << log << strings({"log=ok"});
    // Success without a log: the field is listed as absent so that the gap is visible, and there
    // is no attachment.
    QTest::newRow("log missing after success") << "ExtrairLogs"
                                               << driverResult(QStringLiteral("ExtrairLogs"), QStringLiteral("5|15000|ok||"))
                                               << "" << "" << strings({"log=absent"});
    // The two bytes become one U+FFFD each. The field is marked malformed, but the log is still
    // handed over, since the rest of it can be read.
    QTest::newRow("log that was not UTF-8")
        << "ExtrairLogs" << ReplyInterpreter::success("{\"Code\":\"ExtrairLogs\",\"Payload\":\"5|15000|ok|||"
                                                      + QByteArray("linha \xe7\xe3o\n").toBase64() + "\"}")
        << "log" << QStringLiteral("linha \uFFFD\uFFFDo\n") << strings({"log=malformed"});
}

void tst_AnswerDecoder::attachments()
{
    QFETCH(QString, code);
    QFETCH(QJsonObject, result);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QStringList, fields);

    const DecodedAnswer a = AnswerDecoder::decode(code, result, context());
    checkFields(a, fields);
    const QJsonObject json = a.toJson();
    // Without an attachment the JSON leaves the key out altogether, so a page can test for its
    // presence. The return skips the checks that need one.
    if (kind.isEmpty()) {
        QCOMPARE(a.attachment.kind, AnswerAttachment::None);
        QVERIFY(!json.contains(QStringLiteral("attachment")));
        return;
    }
    const QJsonObject attachment = json.value(QStringLiteral("attachment")).toObject();
    QCOMPARE(attachment.value(QStringLiteral("kind")).toString(), kind);
    // The suggested name depends on the kind alone, not on the command or the session.
    QCOMPARE(attachment.value(QStringLiteral("suggestedName")).toString(),
             kind == QLatin1String("csr") ? QStringLiteral("orv-csr.pem") : QStringLiteral("orv-extrairlogs.log"));
    const QString got = attachment.value(QStringLiteral("text")).toString();
    // Any request text, even the unreadable "#$%", has to end in a line break. A log is compared
    // whole, because nothing may be added to it.
    if (kind == QLatin1String("csr")) {
        QVERIFY2(got.startsWith(text), qPrintable(got));
        QVERIFY(got.endsWith(QLatin1Char('\n')));
    } else {
        QCOMPARE(got, text);
    }
}

// Every result the client builds, explained with what to check.
void tst_AnswerDecoder::builtErrors_data()
{
    // The identity column becomes the context's identityProblem: empty for none, otherwise a word
    // for what is wrong with the client's certificate or key. Codes such as 1 to 7, 99 and 101 are
    // values of QNetworkReply::NetworkError, while 408 and the 400 of the NTP row are not.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("headline");       // contained
    QTest::addColumn<QStringList>("explanation"); // each contained
    QTest::addColumn<QString>("httpStatus");     // "" when there is none

    const QString cmd = QStringLiteral("ConsultarSAT");
    const QString failure = QStringLiteral("failure");
    QTest::newRow("1 refused, driver") << cmd << built(1, QString(), QStringLiteral("Connection refused")) << ""
                                       << failure << "Conexão recusada pelo driver em 127.0.0.1:9015"
                                       << strings({"[driver] port", "hoje 9015"}) << "";
    // The configured "api.integrador.example:8080" appears split into host and port in the
    // headline and unsplit, in quotes, in the explanation, where it can be compared with the
    // setting.
    QTest::newRow("1 refused, probe") << "ServiceAPII" << built(1, QString(), QStringLiteral("Connection refused"))
                                      << "" << failure << "api.integrador.example, porta 8080"
                                      << strings({"[servers] integrator_api", "“api.integrador.example:8080”"}) << "";
    QTest::newRow("2 closed, driver") << cmd << built(2, QString(), QStringLiteral("Connection closed")) << ""
                                      << failure << "O driver encerrou a conexão" << strings({"127.0.0.1:9015"}) << "";
    QTest::newRow("2 closed, probe") << "ServiceBLOB" << built(2, QString(), QStringLiteral("closed")) << ""
                                     << failure << "O servidor de armazenamento BLOB encerrou"
                                     << strings({"[servers] blob_storage"}) << "";
    // Code 3 covers three cases that only the message separates: a server that was not configured,
    // one badly configured, and a name that DNS does not know. The first two messages are in
    // Portuguese already and serve as the headline.
    QTest::newRow("3 not configured") << "ServiceNTP"
                                      << built(3, QString(), QStringLiteral("Servidor não configurado: [servers] ntp"))
                                      << "" << failure << "Servidor não configurado: [servers] ntp"
                                      << strings({"Preencha a chave [servers] ntp"}) << "";
    QTest::newRow("3 badly configured")
        << "ServiceBLOB" << built(3, QString(), QStringLiteral("Servidor mal configurado: [servers] blob_storage = \"a b\""))
        << "" << failure << "Servidor mal configurado: [servers] blob_storage" << strings({"nome:porta"}) << "";
    // The host is taken from the context and the port is the default 443. Qt's English message
    // only decides the case and is not shown as the headline.
    QTest::newRow("3 host not found") << "ServiceDazirVL"
                                      << built(3, QString(), QStringLiteral("Host webservice.sefaz.example not found"))
                                      << "" << failure << "Servidor não encontrado: o web service da SEFAZ (webservice.sefaz.example, porta 443)"
                                      << strings({"DNS", "[servers] web_service"}) << "";
    QTest::newRow("4 socket time-out") << "ServiceAPII" << built(4, QString(), QStringLiteral("Socket operation timed out"))
                                       << "" << failure << "Tempo esgotado" << strings({"[servers] integrator_api"}) << "";
    // One code, 408, with four explanations, chosen by the command: the driver, NTP over UDP 123,
    // the local port 11118 and the HTTP probes each have something different to check.
    QTest::newRow("408 driver") << cmd << built(408, QString(), QStringLiteral("Timeout")) << "" << failure
                                << "O driver não respondeu dentro do tempo limite" << strings({"127.0.0.1:9015"}) << "";
    QTest::newRow("408 NTP") << "ServiceNTP" << built(408, QString(), QStringLiteral("Timeout")) << "" << failure
                             << "O servidor NTP não respondeu (ntp.sefaz.example, porta 123)"
                             << strings({"UDP 123", "[servers] ntp"}) << "";
    QTest::newRow("408 local port") << "ServiceLocal" << built(408, QString(), QStringLiteral("Timeout")) << ""
                                    << failure << "porta 11118" << strings({"127.0.0.1 não é testado"}) << "";
    QTest::newRow("408 HTTP probe") << "ServiceBLOB" << built(408, QString(), QStringLiteral("Timeout")) << ""
                                    << failure << "não respondeu dentro do tempo limite"
                                    << strings({"[servers] blob_storage"}) << "";
    // Code 5 means either that the answer was too large or that the request was cancelled. Again
    // the message decides, and repeating the request helps only in the second case.
    QTest::newRow("5 over the limit") << "ExtrairLogs"
                                      << built(5, QString(), QStringLiteral("A resposta excedeu o limite de 64 MiB"))
                                      << "" << failure << "excedeu o limite de tamanho"
                                      << strings({"excedeu o limite de 64 MiB"}) << "";
    QTest::newRow("5 cancelled") << cmd << built(5, QString(), QStringLiteral("Operation canceled")) << "" << failure
                                 << "foi cancelada" << strings({"Repita"}) << "";
    // A failed TLS connection to the driver can come from either side, so both the CA certificates
    // and the client's own certificate are named. The payload "OK" says nothing about the outcome
    // and must not be taken for success.
    QTest::newRow("6 TLS, driver") << cmd << built(6, QStringLiteral("OK"), QStringLiteral("SSL handshake failed"))
                                   << "" << failure << "Falha na conexão segura (TLS) com o driver"
                                   << strings({"[identity] ca_certificates", "[identity] certificate"}) << "";
    // An unspecific code 99 whose message mentions SSL is explained like code 6.
    QTest::newRow("SSL text, other code") << cmd
                                          << built(99, QStringLiteral("OK"), QStringLiteral("SSL routines failed"))
                                          << "" << failure << "TLS" << strings({"[identity] ca_certificates"}) << "";
    // The web service is checked against the system's CAs, so the hint must not send the reader to
    // the [identity] settings that concern the driver.
    QTest::newRow("6 TLS, web service") << "ServiceDazirVL"
                                        << built(6, QStringLiteral("OK"), QStringLiteral("SSL handshake failed"))
                                        << "" << failure << "web service da SEFAZ"
                                        << strings({"CA do sistema", "[servers] web_service"}) << "";
    // The same result is used three times below with different identity problems. A known problem
    // gives a definite headline; with none the decoder can only say that certificate and key could
    // not be used.
    const QJsonObject noKey = built(99, QString(), QStringLiteral("Cannot provide a certificate with no key, "));
    QTest::newRow("99 wrong pass phrase") << cmd << noKey << "key-unreadable" << failure
                                          << "A chave privada do cliente não pôde ser aberta"
                                          << strings({"[identity] passphrase", "[identity] private_key"}) << "";
    QTest::newRow("99 key text, no known problem") << cmd << noKey << "" << failure << "não puderam ser usados"
                                                   << strings({"[identity] passphrase"}) << "";
    QTest::newRow("99 other") << cmd << built(99, QStringLiteral("x"), QStringLiteral("Unknown error")) << ""
                              << failure << "código 99" << strings({"“Unknown error”"}) << "";
    // A connection that was merely closed is blamed on the missing certificate once the context
    // reports one. The same result without an identity problem is explained as closed by the
    // driver, as in the row for code 2 above.
    QTest::newRow("2 with no certificate") << cmd << built(2, QString(), QStringLiteral("closed"))
                                           << "certificate-not-configured" << failure
                                           << "Nenhum certificado de cliente configurado"
                                           << strings({"[identity] certificate"}) << "";
    QTest::newRow("6 with an unreadable certificate") << cmd << built(6, QStringLiteral("OK"), QStringLiteral("SSL"))
                                                      << "certificate-unreadable" << failure
                                                      << "O certificado do cliente não pôde ser lido"
                                                      << strings({"[identity] certificate"}) << "";
    QTest::newRow("99 with no key") << cmd << noKey << "key-not-configured" << failure
                                    << "Nenhuma chave privada" << strings({"[identity] private_key"}) << "";
    // A refused connection never gets as far as the certificate, so it keeps its own headline and
    // the identity problem is added to the explanation with "Além disso".
    QTest::newRow("1 with an identity problem too") << cmd << built(1, QString(), QStringLiteral("Connection refused"))
                                                    << "key-unreadable" << failure << "Conexão recusada"
                                                    << strings({"Além disso", "[identity] passphrase"}) << "";
    // The client's certificate is for the driver, so an identity problem must not change the
    // explanation of a probe.
    QTest::newRow("identity does not concern probes") << "ServiceAPII"
                                                      << built(2, QString(), QStringLiteral("closed"))
                                                      << "key-unreadable" << failure << "API do integrador"
                                                      << strings({"[servers] integrator_api"}) << "";
    QTest::newRow("1 refused by a probed server") << "ServiceNTP"
                                                  << built(1, QString(), QStringLiteral("Connection refused")) << ""
                                                  << failure << "Conexão recusada pelo servidor NTP"
                                                  << strings({"[servers] ntp"}) << "";
    QTest::newRow("7 network") << cmd << built(7, QString(), QStringLiteral("Temporary")) << "" << failure
                               << "Falha temporária" << strings({"127.0.0.1:9015"}) << "";
    QTest::newRow("101 proxy") << cmd << built(101, QString(), QStringLiteral("Proxy refused")) << "" << failure
                               << "proxy" << strings({"no_proxy"}) << "";
    QTest::newRow("399 protocol") << cmd << built(399, QString(), QStringLiteral("Protocol failure")) << ""
                                  << failure << "HTTP válido" << strings({"outro serviço"}) << "";

    // HTTP error statuses: the driver failed; a probed server at least answered
    struct Http
    {
        // The number in the client's result, which is Qt's and not the HTTP status: 401 here
        // stands for HTTP 500, whereas HTTP 401 arrives as 204.
        int error;
        // Text and not a number, because 299 and 499 stand for a whole class whose exact status is
        // not known: "4xx" and "5xx".
        const char *status;
        const char *name;
    };
    const Http statuses[] = {{201, "403", "acesso negado"},        {202, "405", "método não permitido"},
                             {203, "404", "não encontrado"},       {204, "401", "autenticação exigida"},
                             {206, "409", "conflito"},             {207, "410", "recurso removido"},
                             {299, "4xx", "erro no pedido"},       {302, "400", "pedido inválido"},
                             {401, "500", "erro interno do servidor"}, {402, "501", "não implementado"},
                             {403, "503", "serviço indisponível"}, {499, "5xx", "erro no servidor"}};
    for (const Http &h : statuses) {
        const QString status = QLatin1String(h.status);
        const QString headline = QStringLiteral("O driver respondeu HTTP %1 (%2)").arg(status, QString::fromUtf8(h.name));
        // What the explanation must point to: the service's log for a 5xx status, the client's
        // certificate for 401 and 403, and otherwise the port, since another service may be
        // answering there.
        const QString check = status.startsWith(QLatin1Char('5')) ? QStringLiteral("log do serviço HTTPS")
                              : (status == QLatin1String("401") || status == QLatin1String("403"))
                                  ? QStringLiteral("[identity] certificate")
                                  : QStringLiteral("[driver] port");
        QTest::addRow("%d driver", h.error) << cmd << built(h.error, QStringLiteral("corpo"), QStringLiteral("Error"))
                                            << "" << failure << headline << QStringList{check} << status;
    }
    // For a probe even a 404 proves that the server can be reached, so it is only a warning, while
    // every status from the driver in the loop above is a failure.
    QTest::newRow("203 probe") << "ServiceBLOB" << built(203, QStringLiteral("container not found"), QStringLiteral("Not Found"))
                               << "" << "warning" << "O servidor de armazenamento BLOB respondeu HTTP 404"
                               << strings({"acessível"}) << "404";
    QTest::newRow("400 NTP") << "ServiceNTP"
                             << built(400, QString(), QStringLiteral("Falha de comunicação no servirdor NTP 127.0.0.1, porta 123."))
                             << "" << failure << "Resposta inválida do servidor NTP (127.0.0.1, porta 123)"
                             << strings({"[servers] ntp"}) << "";
    QTest::newRow("unforeseen code") << cmd << built(12345, QString(), QStringLiteral("estranho")) << "" << failure
                                     << "código 12345" << strings({"“estranho”"}) << "";
    // 200 means success for probes only. Under a driver command a result in this shape carries no
    // answer from the module and must not turn out ok.
    QTest::newRow("200 for a driver command") << cmd << built(200, QStringLiteral("x"), QStringLiteral("y")) << ""
                                              << failure << "código 200" << strings({}) << "";
}

void tst_AnswerDecoder::builtErrors()
{
    QFETCH(QString, code);
    QFETCH(QJsonObject, result);
    QFETCH(QString, identity);
    QFETCH(QString, verdict);
    QFETCH(QString, headline);
    QFETCH(QStringList, explanation);
    QFETCH(QString, httpStatus);

    DecoderContext c = context();
    c.identityProblem = identity;
    const DecodedAnswer a = AnswerDecoder::decode(code, result, c);
    QCOMPARE(a.kind, DecodedAnswer::Error);
    QCOMPARE(DecodedAnswer::levelName(a.verdict), verdict);
    QVERIFY2(a.headline.contains(headline), qPrintable(a.headline));
    for (const QString &e : explanation)
        QVERIFY2(a.explanation.contains(e), qPrintable(a.explanation));
    // The code of such a result belongs to the client. It appears in the field resultCode and
    // never as the module's returnCode, and a transport error is not a refusal.
    QVERIFY(a.returnCode.isEmpty());
    QVERIFY(!a.moduleRefused);
    // the result stays at hand beside its explanation
    QCOMPARE(a.raw, result);
    QCOMPARE(a.field(QStringLiteral("resultCode"))->value,
             QString::number(result.value(QStringLiteral("code")).toInt()));
    // a person reads our words; Qt's stay in the raw result
    QCOMPARE(a.field(QStringLiteral("message"))->value, a.headline);
    // rawText holds JSON, so a message with quotes appears escaped in it. Wrapping the message in
    // a small object escapes it in the same way: mid(5) drops {"m": and chopped(2) drops the
    // closing quote and brace, which leaves the opening quote and the escaped text.
    QVERIFY(a.rawText().contains(QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("m"), result.value(QStringLiteral("msgCode"))}})
                                                       .toJson(QJsonDocument::Compact)).mid(5).chopped(2)));
    const std::optional<DecodedField> http = a.field(QStringLiteral("httpStatus"));
    // An empty text in the table means that the field must not exist at all.
    QCOMPARE(http ? http->value : QString(), httpStatus);
    // never Qt's English error text as the headline
    const QString msgCode = result.value(QStringLiteral("msgCode")).toString();
    // Messages that begin with "Servidor" are the client's own Portuguese ones about the
    // configuration, which may be shown as they are.
    if (!msgCode.startsWith(QStringLiteral("Servidor")))
        QVERIFY(a.headline != msgCode);
}

// A probe's success: the server answered; the NTP probe's figures beside it.
void tst_AnswerDecoder::probeAnswers_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<QJsonObject>("details");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("ntpText"); // the "ntp" verdict's text, contained; "" for none

    // The payload is the server's time as text and becomes originTime unchanged; host and port are
    // read out of the message.
    const QJsonObject ntpResult = built(200, QStringLiteral("Thu May 2 11:59:59 2024"),
                                        QStringLiteral("NTP Host 127.0.0.1, porta 123."));
    // Offset and delay in milliseconds, the offset being the server's clock minus this machine's.
    // These keys and types are what the decoder looks for in ntpDetails.
    auto details = [](double offset, double delay, int stratum) {
        return QJsonObject{{QStringLiteral("offsetMs"), offset},
                           {QStringLiteral("delayMs"), delay},
                           {QStringLiteral("stratum"), stratum},
                           {QStringLiteral("server"), QStringLiteral("127.0.0.1:123")}};
    };
    // Without details the server is still known from the message, but there is nothing to judge,
    // so there is no "ntp" verdict.
    QTest::newRow("NTP without figures") << "ServiceNTP" << ntpResult << QJsonObject() << "ok"
                                         << "O servidor NTP respondeu (127.0.0.1, porta 123)"
                                         << strings({"server:127.0.0.1:123", "originTime:Thu May 2 11:59:59 2024"})
                                         << "";
    // 250 ms become "+0,25 s", with a sign and a decimal comma, while the delay stays in
    // milliseconds.
    QTest::newRow("NTP with figures") << "ServiceNTP" << ntpResult << details(250, 3.5, 2) << "ok"
                                      << "O servidor NTP respondeu"
                                      << strings({"offset:+0,25 s", "delay:3,5 ms", "stratum:2"})
                                      << "Este computador está acertado com o servidor NTP (+0,25 s); ida e volta 3,5 ms; estrato 2";
    // 360000 ms are 6 minutes, over the limit of 5. A positive offset means that the server is
    // ahead, so this computer is the one that is late; in the module's clock verdict a positive
    // figure means the opposite, that the judged clock is ahead.
    QTest::newRow("NTP, machine 6 min behind") << "ServiceNTP" << ntpResult << details(360000, 10, 1) << "warning"
                                               << "O servidor NTP respondeu" << strings({"offset:+360 s"})
                                               << "atrasado 6 min";
    // Only 20 ms off, yet a warning: stratum 16 is NTP's mark for a server that is not
    // synchronised, so its time proves nothing.
    QTest::newRow("NTP, server not synchronised") << "ServiceNTP" << ntpResult << details(-20, 10, 16) << "warning"
                                                  << "O servidor NTP respondeu" << strings({"offset:-0,02 s"})
                                                  << "estrato 16: o servidor não está sincronizado";
    // Text and null where numbers belong count as no figures at all, not as an offset of 0, which
    // would read as a perfectly set clock.
    QTest::newRow("NTP, figures of the wrong type") << "ServiceNTP" << ntpResult
                                                    << json("{\"offsetMs\":\"x\",\"stratum\":null}") << "ok"
                                                    << "O servidor NTP respondeu" << strings({}) << "";
    QTest::newRow("local port") << "ServiceLocal" << built(200, QStringLiteral("Conectado"), QStringLiteral("Sucesso"))
                                << QJsonObject() << "ok" << "A porta local 11118 aceitou a conexão"
                                << strings({"payload:Conectado"}) << "";
    // An empty object is how the success of an HTTP probe looks when the reply was a page and not
    // JSON. Any answer counts, since the probe only asks whether the server responds.
    QTest::newRow("HTTP probe, page") << "ServiceDazirVL" << QJsonObject() << QJsonObject() << "ok"
                                      << "O web service da SEFAZ respondeu (webservice.sefaz.example, porta 443)"
                                      << strings({"server:webservice.sefaz.example"}) << "";
    // The object is described by its number of keys and its content is not judged: "status" could
    // say anything without changing the verdict.
    QTest::newRow("HTTP probe, JSON") << "ServiceBLOB" << json("{\"status\":\"up\"}") << QJsonObject() << "ok"
                                      << "O servidor de armazenamento BLOB respondeu"
                                      << strings({"response:objeto JSON com 1 chave(s) (não avaliado)"}) << "";
}

void tst_AnswerDecoder::probeAnswers()
{
    QFETCH(QString, code);
    QFETCH(QJsonObject, result);
    QFETCH(QJsonObject, details);
    QFETCH(QString, verdict);
    QFETCH(QString, headline);
    QFETCH(QStringList, fields);
    QFETCH(QString, ntpText);

    DecoderContext c = context();
    c.ntpDetails = details;
    const DecodedAnswer a = AnswerDecoder::decode(code, result, c);
    QCOMPARE(a.kind, DecodedAnswer::Probe);
    QCOMPARE(DecodedAnswer::levelName(a.verdict), verdict);
    QVERIFY2(a.headline.contains(headline), qPrintable(a.headline));
    QVERIFY(a.interfaceOk);
    checkFields(a, fields);
    const std::optional<AnswerVerdict> ntp = a.verdictFor(QStringLiteral("ntp"));
    if (ntpText.isEmpty()) {
        QVERIFY(!ntp);
    } else {
        QVERIFY(ntp);
        QVERIFY2(ntp->text.contains(ntpText), qPrintable(ntp->text));
        QCOMPARE(ntp->unit, QStringLiteral("seconds"));
        // The figure is in seconds: an offset of 250 ms gives 0.25. Rows whose offset is not a
        // number have an empty ntpText and do not get here.
        QCOMPARE(*ntp->value, details.value(QStringLiteral("offsetMs")).toDouble() / 1000);
    }
}

// interfaceOk is the self-test's own rule: "code" !== 1 && "payload" !== "".
void tst_AnswerDecoder::interfaceRule_data()
{
    // The flag is independent of the verdict. A refusal by the module and a failed TLS connection
    // both pass, because the code is not 1 and the payload is not empty.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<bool>("ok");

    QTest::newRow("driver answer") << "ConsultarSAT" << driverResult(QStringLiteral("ConsultarSAT"), QStringLiteral("2|08000|x||")) << true;
    QTest::newRow("driver refusal") << "ConsultarSAT" << driverResult(QStringLiteral("ConsultarSAT"), QStringLiteral("2|08099|x||")) << true;
    // A missing code is not 1 and a missing payload is not an empty text, so an empty object
    // passes.
    QTest::newRow("empty object") << "ServiceAPII" << QJsonObject() << true;
    // Fails on the code although the payload has text; the time-out in the next row fails on its
    // empty payload although its code is 408. Either one is enough.
    QTest::newRow("refused") << "ConsultarSAT" << built(1, QStringLiteral("x"), QStringLiteral("r")) << false;
    QTest::newRow("time-out") << "ConsultarSAT" << built(408, QString(), QStringLiteral("Timeout")) << false;
    QTest::newRow("TLS") << "ServiceDazirVL" << built(6, QStringLiteral("OK"), QStringLiteral("SSL")) << true;
    QTest::newRow("HTTP 404 with body") << "ServiceBLOB" << built(203, QStringLiteral("no"), QStringLiteral("e")) << true;
    // The comparison is strict in type as well: the text "1" is not the number 1, and in the row
    // below the number 0 is not an empty text. A loose conversion would turn both of these false.
    QTest::newRow("code 1 as text") << "X" << json("{\"code\":\"1\",\"payload\":\"a\"}") << true;
    QTest::newRow("payload not text") << "X" << json("{\"code\":2,\"payload\":0}") << true;
}

void tst_AnswerDecoder::interfaceRule()
{
    QFETCH(QString, code);
    QFETCH(QJsonObject, result);
    QFETCH(bool, ok);
    QCOMPARE(AnswerDecoder::decode(code, result, context()).interfaceOk, ok);
}

// The JSON the pages are written against: these keys, these types.
void tst_AnswerDecoder::jsonShape()
{
    const QString code = QStringLiteral("ConsultarStatusOperacionalORV");
    // An unreadable expiry date gives a malformed field, a verdict without a figure and an overall
    // warning in one answer, so that each of these forms can be checked in the JSON.
    const QJsonObject result = driverResult(code, statusPayload(with(statusValues(), 26, QStringLiteral("2029x"))));
    const QJsonObject j = AnswerDecoder::decode(code, result, context()).toJson();
    // keys() returns the names sorted, so the expected list must be in alphabetical order.
    // "attachment" is not among them because this answer has none. The extra brackets keep the
    // commas inside the braces from being read as macro arguments.
    QCOMPARE(j.keys(), (strings({"code", "explanation", "fields", "headline", "interfaceOk", "kind",
                                    "moduleRefused", "raw", "returnCode", "returnMeaning", "verdict", "verdictWord",
                                    "verdicts"})));
    QCOMPARE(j.value(QStringLiteral("code")).toString(), code);
    QCOMPARE(j.value(QStringLiteral("verdictWord")).toString(), QStringLiteral("ALERTA"));
    QCOMPARE(j.value(QStringLiteral("kind")).toString(), QStringLiteral("driver"));
    QCOMPARE(j.value(QStringLiteral("verdict")).toString(), QStringLiteral("warning"));
    QVERIFY(j.value(QStringLiteral("interfaceOk")).isBool());
    QVERIFY(j.value(QStringLiteral("moduleRefused")).isBool());
    QCOMPARE(j.value(QStringLiteral("returnCode")).toString(), QStringLiteral("10000"));
    QCOMPARE(j.value(QStringLiteral("returnMeaning")).toString(), QStringLiteral("Status operacional respondido"));
    // The raw result is one compact string, not a nested object, so a page can show it as it is.
    QCOMPARE(j.value(QStringLiteral("raw")).toString(),
             QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact)));
    const QJsonArray fields = j.value(QStringLiteral("fields")).toArray();
    QCOMPARE(fields.size(), 28);
    for (const QJsonValue &f : fields) {
        QCOMPARE(f.toObject().keys(), (strings({"key", "label", "state", "value"})));
        // A string even for absent fields, so pages need not deal with null here.
        QVERIFY(f.toObject().value(QStringLiteral("value")).isString());
    }
    // The first 28 fields stand in the order of the payload, so position 26 of the array is field
    // 26, the expiry date.
    QCOMPARE(fields.at(26).toObject().value(QStringLiteral("state")).toString(), QStringLiteral("malformed"));
    QCOMPARE(fields.at(26).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("2029x"));
    const QJsonArray verdicts = j.value(QStringLiteral("verdicts")).toArray();
    QStringList keys;
    for (const QJsonValue &v : verdicts) {
        const QJsonObject o = v.toObject();
        // All six keys are there in every verdict, including "value" when there is no figure.
        QCOMPARE(o.keys(), (strings({"key", "label", "level", "text", "unit", "value"})));
        keys << o.value(QStringLiteral("key")).toString();
    }
    QCOMPARE(keys, (strings({"certificate", "memory", "clock", "lan", "battery", "operation"})));
    // The certificate has no figure since its date could not be read: null, and neither 0, which
    // would mean that it expires today, nor a missing key.
    QVERIFY(verdicts.at(0).toObject().value(QStringLiteral("value")).isNull());
    QVERIFY(verdicts.at(1).toObject().value(QStringLiteral("value")).isDouble());
    QCOMPARE(verdicts.at(1).toObject().value(QStringLiteral("unit")).toString(), QStringLiteral("ratio"));
}

// The text for people: the verdict and headline first, then verdicts, fields
// (absent and malformed ones marked), the explanation.
void tst_AnswerDecoder::text()
{
    // The lines are compared as a whole, so nothing may be added. The explanation is empty here
    // and leaves no blank line. The return code's line gives the known meaning, and the module's
    // own words stand in the line for its message.
    const QString code = QStringLiteral("ConsultarSAT");
    const QStringList lines = AnswerDecoder::decode(code, driverResult(code, QStringLiteral("2|08000|SAT em operação||")),
                                                    context())
                                  .toText()
                                  .split(QLatin1Char('\n'));
    QCOMPARE(lines, (strings({"OK: 08000 — SAT em operação", "Sessão: 2",
                                 "Código de retorno: 08000 — Módulo em operação", "Mensagem do módulo: SAT em operação",
                                 "Código da SEFAZ: (ausente)", "Mensagem da SEFAZ: (ausente)"})));

    // The command passed to decode decides how the payload is read: the result echoes ConsultarSAT
    // and is still read as an operational status.
    const QStringList status = AnswerDecoder::decode(
                                   QStringLiteral("ConsultarStatusOperacional"),
                                   driverResult(code, statusPayload(with(statusValues(), 14, QStringLiteral("BAIXO")))),
                                   context())
                                   .toText()
                                   .split(QLatin1Char('\n'));
    QVERIFY(status.contains(QStringLiteral("Bateria [ALERTA]: Bateria em nível baixo")));
    QVERIFY(status.contains(QStringLiteral("Memória [OK]: Memória 0,5% usada (12 MB de 2 GB)")));
    QVERIFY(status.contains(QStringLiteral("IP da LAN: 192.168.0.110")));
    // The worst verdict, here the low battery, opens the text, and the explanation that names it
    // closes it, after the verdicts and the fields.
    QVERIFY(status.first().startsWith(QLatin1String("ALERTA: 10000")));
    QVERIFY(status.last().startsWith(QStringLiteral("Pontos a verificar: Bateria em nível baixo")));
}

// What QML calls: the same JSON, details taking the context's place.
void tst_AnswerDecoder::explainerForQml()
{
    AnswerExplainer explainer;
    DecoderContext c = context();
    c.identityProblem = QStringLiteral("key-unreadable");
    // The context has to be set before the calls below, which use it for the identity problem.
    explainer.setContext(c);
    const QJsonObject result = built(99, QString(), QStringLiteral("Cannot provide a certificate with no key, "));
    QJsonObject got;
    // Called by name as QML does it, so the method must be invokable and its types must match
    // these exactly. Leaving out the third argument works only while it has a default value;
    // invokeMethod returns false when nothing fits.
    QVERIFY(QMetaObject::invokeMethod(&explainer, "decode", Q_RETURN_ARG(QJsonObject, got),
                                      Q_ARG(QString, QStringLiteral("ConsultarSAT")), Q_ARG(QJsonObject, result)));
    QCOMPARE(got, AnswerDecoder::decode(QStringLiteral("ConsultarSAT"), result, c).toJson());
    QVERIFY(got.value(QStringLiteral("explanation")).toString().contains(QLatin1String("[identity] passphrase")));

    const QJsonObject ntp = built(200, QStringLiteral("t"), QStringLiteral("NTP Host 127.0.0.1, porta 123."));
    // Whole numbers and no delay or server: the figures that are there must be enough for a
    // verdict.
    const QJsonObject details{{QStringLiteral("offsetMs"), 1500}, {QStringLiteral("stratum"), 3}};
    QVERIFY(QMetaObject::invokeMethod(&explainer, "decode", Q_RETURN_ARG(QJsonObject, got),
                                      Q_ARG(QString, QStringLiteral("ServiceNTP")), Q_ARG(QJsonObject, ntp),
                                      Q_ARG(QJsonObject, details)));
    // 1500 ms become 1.5 seconds. The context set above has no ntpDetails, so this figure can only
    // come from the argument.
    QCOMPARE(got.value(QStringLiteral("verdicts")).toArray().at(0).toObject().value(QStringLiteral("value")).toDouble(), 1.5);
    QString text;
    QVERIFY(QMetaObject::invokeMethod(&explainer, "describe", Q_RETURN_ARG(QString, text),
                                      Q_ARG(QString, QStringLiteral("ServiceNTP")), Q_ARG(QJsonObject, ntp),
                                      Q_ARG(QJsonObject, details)));
    QVERIFY(text.startsWith(QLatin1String("OK: O servidor NTP respondeu")));
}

// The context as whoever publishes the decoder fills it from the configuration.
void tst_AnswerDecoder::contextFromOptions()
{
    // Each option gets a value unlike those in context(), so a field that is not carried over, or
    // is swapped with another, is noticed.
    ClientOptions options;
    options.driverPort = 9443;
    options.webService = QStringLiteral("ws.example");
    options.ntpServer = QStringLiteral("ntp.example:1123");
    options.integratorApi = QStringLiteral("api.example");
    options.blobStorage = QStringLiteral("[::1]:8080");
    const DecoderContext c = DecoderContext::fromOptions(options, QStringLiteral("key-unreadable"));
    QCOMPARE(c.driverPort, quint16(9443));
    QCOMPARE(c.identityProblem, QStringLiteral("key-unreadable"));
    QCOMPARE(c.webService, options.webService);
    QCOMPARE(c.ntpServer, options.ntpServer);
    QCOMPARE(c.integratorApi, options.integratorApi);
    QCOMPARE(c.blobStorage, options.blobStorage);
    // fromOptions leaves the time unset, so a context made from the configuration is not tied to
    // the moment it was made. Whoever needs a fixed time sets it, as context() does.
    QVERIFY(!c.now.isValid());
    // One time-out decoded for three targets shows that each address reaches its text: port 1123
    // replaces NTP's default of 123, the IPv6 address loses its brackets and is not split at its
    // own colons, and the driver appears with port 9443.
    const QJsonObject timeout = built(408, QString(), QStringLiteral("Timeout"));
    QVERIFY(AnswerDecoder::decode(QStringLiteral("ServiceNTP"), timeout, c).headline.contains(QLatin1String("ntp.example, porta 1123")));
    QVERIFY(AnswerDecoder::decode(QStringLiteral("ServiceBLOB"), timeout, c).headline.contains(QLatin1String("::1, porta 8080")));
    QVERIFY(AnswerDecoder::decode(QStringLiteral("ConsultarSAT"), timeout, c).explanation.contains(QLatin1String("127.0.0.1:9443")));
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file is included
// because the class with Q_OBJECT is defined in this source file; without it the class's
// meta-object code would be missing when linking.
QTEST_GUILESS_MAIN(tst_AnswerDecoder)
#include "tst_answerdecoder.moc"
