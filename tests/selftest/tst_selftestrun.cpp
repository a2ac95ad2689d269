/*
 * Checks the self-test in layers: the item table and its rules, the run that sends one item at a
 * time, the words drawn from an outcome, and the list model QML reads. The central rule is that a
 * result counts only when it names the session of the item now outstanding, so late, repeated or
 * stray results must leave the lines as they are. A scripted client plays such results against the
 * run, going through next, sent and accept in turn. Other tests call these steps by hand to look
 * at the state between them.
 */
#include "decoder/answerdecoder.h"
#include "decoder/answerexplainer.h"
#include "selftest/selftestdefinition.h"
#include "selftest/selftestoutcome.h"
#include "selftest/selftestrun.h"
#include "selftest/selftestrunmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Text that does not parse gives an empty object and no error, so a typo in a literal shows up
// later as a failed comparison.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

/// One result the stand-in client reports after a request.
struct Emission
{
    int names = 0;       ///< the request (1-based, in order sent) whose session it carries; 0: none; -1: another run's
    // Chooses the signal the result arrives with; it is independent of what the result says.
    bool error = false;
    QJsonObject result;
    bool duringSend = false; ///< reported before executeFunction() returns
};
using Script = QVector<QVector<Emission>>; // per request sent, in order

// A result that arrives after the run has been told the request's session.
Emission answer(int names, const char *result, bool error = false)
{
    return Emission{names, error, json(result), false};
}

// A result that arrives before the run knows the session, reported as completed.
Emission early(int names, const char *result)
{
    return Emission{names, false, json(result), true};
}

// Its keys are capitalised, while the OK rule looks at lower-case code and payload, so this counts
// as OK.
const char kReply[] = R"({"Code":"ConsultarSAT","Payload":"2|08000|SAT em operação||"})";
// NOK because of the empty payload alone; the code 408 by itself would pass.
const char kTimeout[] = R"({"code":408,"payload":"","msgCode":"Timeout"})";
// NOK on both counts: code 1 and an empty payload.
const char kRefused[] = R"({"code":1,"payload":"","msgCode":"Connection refused"})";

/// Stands in for HttpsClient: numbers requests as it does (the first is 2)
/// and reports what the script says, each result naming a session.
class StandInClient
{
public:
    explicit StandInClient(Script script)
        : m_script(std::move(script))
    {
    }

    /// Drives the run to its end, or until it waits for a result that never comes.
    void drive(SelfTestRun &run)
    {
        // next() returns an empty string when nothing is left and also while an item still waits
        // for its result, so one condition ends the loop in both cases.
        for (QString code = run.next(); !code.isEmpty(); code = run.next()) {
            codes.append(code);
            // The number is recorded before any result goes out, so that an early result can
            // already name its own request: for the first one, m_sessions holds 2 at index 0.
            const int session = ++m_session;
            m_sessions.append(session);
            // value() gives an empty list past the end of the script, so a request without an
            // entry hears nothing.
            const QVector<Emission> emissions = m_script.value(m_sessions.size() - 1);
            // These reach the run while it does not know the session yet. It has to hold them
            // until sent() tells it which number is its own.
            for (const Emission &e : emissions) {
                if (e.duringSend)
                    report(run, e);
            }
            run.sent(session);
            for (const Emission &e : emissions) {
                if (!e.duringSend)
                    report(run, e);
            }
        }
    }

    QStringList codes; ///< what was sent, in order

private:
    void report(SelfTestRun &run, const Emission &e)
    {
        // Request 1 maps to session 2, request 2 to session 3. 0 stands for a result without a
        // session, and 1 lies below the first number given out, so it matches no request of this
        // run. A request not sent yet would also give 0, the default of value().
        const int session = e.names > 0 ? m_sessions.value(e.names - 1) : e.names < 0 ? 1 : 0;
        // The return value is dropped: whether a result was taken is read from the lines
        // afterwards.
        run.accept(session, e.error ? SelfTestRun::Signal::Error : SelfTestRun::Signal::Completed, e.result);
    }

    Script m_script;
    QList<int> m_sessions;
    int m_session = 1;
};

// Shortens each line to one word. A time-out reported as an error is NOKe; the same object
// reported as completed is NOKc, since the second part follows the signal and not the content.
QStringList statusesOf(const SelfTestRun &run)
{
    QStringList statuses;
    for (const SelfTestLine &line : run.lines()) {
        if (line.state != SelfTestLine::State::Answered)
            statuses.append(line.state == SelfTestLine::State::Sent ? QStringLiteral("sent") : QStringLiteral("-"));
        else
            statuses.append(QLatin1String(line.ok ? "OK" : "NOK") + QLatin1Char(line.completed ? 'c' : 'e'));
    }
    return statuses;
}

} // namespace

// addColumn() and QFETCH pass values through QMetaType, which has to know the type. The macro must
// stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Script)

class tst_SelfTestRun : public QObject
{
    Q_OBJECT

private slots:
    void items();
    // Qt Test pairs slots by name: rule_data() fills a table and rule() then runs once for each of
    // its rows, so a new case needs a new row and no new slot.
    void rule_data();
    void rule();
    void request_data();
    void request();
    void run_data();
    void run();
    void linesKeepTheirResults();
    void stopEndsRun();
    void decoderSeesEachResult();
    void summary_data();
    void summary();
    void detail_data();
    void detail();
    void model();
    void modelDecodesWithTheProgramsDecoder();
};

// The page's 19 items, their boxes and columns; select-all reaches each once.
void tst_SelfTestRun::items()
{
    const QVector<SelfTestDefinition::Item> page = SelfTestDefinition::pageItems();
    // Column, code and label go into one text per item, so a single comparison fixes all three
    // together with the order.
    QStringList shown;
    for (const SelfTestDefinition::Item &item : page)
        shown.append(QString::number(item.column) + QLatin1Char(' ') + item.code + QLatin1Char('=') + item.label);
    QCOMPARE(shown, QStringList({
        QStringLiteral("1 ServiceDazirVL=Servidor Dazir VL (Porta 443)"),
        QStringLiteral("1 ServiceNTP=Servidor NTP (Porta 123)"),
        QStringLiteral("1 ServiceAPII=Servidor API Integrador (Porta 80)"),
        QStringLiteral("1 ServiceBLOB=Servidor BLOB (Porta 80)"),
        QStringLiteral("2 AtivarSAT=AtivarSAT"),
        QStringLiteral("2 EnviarDadosVenda=EnviarDadosVenda"),
        QStringLiteral("2 CancelarUltimaVenda=CancelarUltimaVenda"),
        QStringLiteral("2 ConsultarSAT=ConsultarSAT"),
        QStringLiteral("2 TesteFimAFim=TesteFimAFim"),
        QStringLiteral("2 ConsultarStatusOperacionalORV=ConsultarStatusOperacionalORV"),
        QStringLiteral("2 ConsultarNumeroSessao=ConsultarNumeroSessao"),
        QStringLiteral("3 ConfigurarInterfaceDeRedeORV=ConfigurarInterfaceDeRedeORV"),
        QStringLiteral("3 AssociarAssinatura=AssociarAssinatura"),
        QStringLiteral("3 AtualizarSoftwareSAT=AtualizarSoftwareSAT"),
        QStringLiteral("3 ExtrairLogs=ExtrairLogs"),
        QStringLiteral("3 BloquearSAT=BloquearSAT"),
        QStringLiteral("3 DesbloquearSAT=DesbloquearSAT"),
        QStringLiteral("3 TrocarCodigoDeAtivacao=TrocarCodigoDeAtivacao"),
        QStringLiteral("3 EnviarStatusAC=EnviarStatusAC"),
    }));
    // The flag must agree with the prefix in both directions: set for the servers, clear for the
    // driver commands.
    for (const SelfTestDefinition::Item &item : page)
        QCOMPARE(item.probe, item.code.startsWith(QLatin1String("Service")));

    // Select-all has an order of its own: driver commands first, servers last, and ServiceNTP
    // ahead of ServiceDazirVL, the reverse of the page.
    const QStringList order = SelfTestDefinition::selectAllOrder();
    QCOMPARE(order.mid(0, 4), QStringList({QStringLiteral("AtivarSAT"), QStringLiteral("EnviarDadosVenda"),
                                           QStringLiteral("CancelarUltimaVenda"), QStringLiteral("ConsultarSAT")}));
    // mid(15) runs to the end, so the four codes here also fix the length at 19.
    QCOMPARE(order.mid(15), QStringList({QStringLiteral("ServiceNTP"), QStringLiteral("ServiceDazirVL"),
                                         QStringLiteral("ServiceAPII"), QStringLiteral("ServiceBLOB")}));
    // Sorted copies are equal only when both lists hold the same codes equally often, so a missing
    // or doubled code fails. sort() works in place and order is const, hence the copy.
    QStringList sortedOrder = order;
    QStringList sortedPage;
    for (const SelfTestDefinition::Item &item : page)
        sortedPage.append(item.code);
    sortedOrder.sort();
    sortedPage.sort();
    QCOMPARE(sortedOrder, sortedPage);

    // What an unattended run sends changes nothing on the module.
    QCOMPARE(SelfTestDefinition::readOnlyCodes(),
             QStringList({QStringLiteral("ConsultarSAT"), QStringLiteral("ConsultarStatusOperacional"),
                          QStringLiteral("ConsultarStatusOperacionalORV"), QStringLiteral("ConsultarNumeroSessao"),
                          QStringLiteral("ExtrairLogs"), QStringLiteral("ServiceNTP"), QStringLiteral("ServiceDazirVL"),
                          QStringLiteral("ServiceAPII"), QStringLiteral("ServiceBLOB")}));
    // ConsultarStatusOperacional is not on the page, yet find() must know it: the lookup reaches
    // further than pageItems().
    for (const QString &code : SelfTestDefinition::readOnlyCodes())
        QVERIFY2(SelfTestDefinition::find(code), qPrintable(code));
    QVERIFY(!SelfTestDefinition::find(QStringLiteral("ServiceLocal")));
    // Letter case counts in a lookup.
    QVERIFY(!SelfTestDefinition::find(QStringLiteral("consultarsat")));
}

// OK: "code" is not the number 1 and "payload" is not the empty text.
void tst_SelfTestRun::rule_data()
{
    QTest::addColumn<QJsonObject>("result");
    QTest::addColumn<bool>("ok");

    QTest::newRow("time-out") << json(kTimeout) << false;
    QTest::newRow("refused, code 1") << json(kRefused) << false;
    // The payload is not empty, so the code alone makes this one fail.
    QTest::newRow("code 1 with a payload") << json(R"({"code":1,"payload":"x","msgCode":"m"})") << false;
    QTest::newRow("code 1.0 is the number 1") << json(R"({"code":1.0,"payload":"x"})") << false;
    // The text 1 and the number 1 are different JSON types; converting before the comparison would
    // break this row.
    QTest::newRow("code \"1\" is text") << json(R"({"code":"1","payload":"x"})") << true;
    // OK is a rule about two keys and no claim of success: a failed handshake passes because its
    // code is 6 and its payload is not empty.
    QTest::newRow("tls failure") << json(R"({"code":6,"payload":"OK","msgCode":"SSL handshake failed"})") << true;
    QTest::newRow("http 404 with body") << json(R"({"code":203,"payload":"BlobNotFound","msgCode":"Not Found"})") << true;
    QTest::newRow("http error without body") << json(R"({"code":203,"payload":""})") << false;
    QTest::newRow("ntp failure") << json(R"({"code":400,"payload":"","msgCode":"Falha"})") << false;
    QTest::newRow("ntp answer") << json(R"({"code":200,"payload":"Mon Jan 1 00:00:00 2024","msgCode":"NTP"})") << true;
    QTest::newRow("driver reply, neither key") << json(kReply) << true;
    // Missing keys violate neither condition.
    QTest::newRow("empty object") << QJsonObject() << true;
    // QJsonValue::toString() gives an empty string for null and for numbers, so the rule has to
    // look at the type as well. This row and the next hold that.
    QTest::newRow("payload null is not the empty text") << json(R"({"code":5,"payload":null})") << true;
    QTest::newRow("payload 0 is not the empty text") << json(R"({"payload":0})") << true;
    QTest::newRow("Payload capital does not count") << json(R"({"Payload":""})") << true;
}

void tst_SelfTestRun::rule()
{
    QFETCH(QJsonObject, result);
    QFETCH(bool, ok);
    QCOMPARE(SelfTestDefinition::isOk(result), ok);
}

// Only the status queries carry the activation code, and only when there is one.
void tst_SelfTestRun::request_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("activationCode");
    QTest::addColumn<QJsonObject>("request");

    // Without an activation code the key must be absent, not present with an empty text; whole
    // objects are compared, so an extra key fails.
    QTest::newRow("page: code only") << QStringLiteral("ConsultarStatusOperacionalORV") << QString()
                                     << json(R"({"Code":"ConsultarStatusOperacionalORV"})");
    QTest::newRow("status with code") << QStringLiteral("ConsultarStatusOperacional") << QStringLiteral("abc123")
                                      << json(R"({"Code":"ConsultarStatusOperacional","CodAtivacao":"abc123"})");
    QTest::newRow("ORV status with code") << QStringLiteral("ConsultarStatusOperacionalORV") << QStringLiteral("abc123")
                                          << json(R"({"Code":"ConsultarStatusOperacionalORV","CodAtivacao":"abc123"})");
    // This row and the two after it offer an activation code that must not reach the request.
    QTest::newRow("logs never") << QStringLiteral("ExtrairLogs") << QStringLiteral("abc123") << json(R"({"Code":"ExtrairLogs"})");
    QTest::newRow("activation never") << QStringLiteral("AtivarSAT") << QStringLiteral("abc123") << json(R"({"Code":"AtivarSAT"})");
    QTest::newRow("probe never") << QStringLiteral("ServiceNTP") << QStringLiteral("abc123") << json(R"({"Code":"ServiceNTP"})");
}

void tst_SelfTestRun::request()
{
    QFETCH(QString, code);
    QFETCH(QString, activationCode);
    QFETCH(QJsonObject, request);
    QCOMPARE(SelfTestDefinition::request(code, activationCode), request);
}

// A stand-in client answers as scripted; the run takes a result only for the
// session of the item outstanding. Statuses: OK/NOK by completed (c) or
// error (e); "sent" still awaited; "-" never sent.
void tst_SelfTestRun::run_data()
{
    // Entry n of a script lists what is reported around request n, while the first argument of
    // answer() or early() says whose session the result carries.
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<bool>("finished");

    const QStringList two = {QStringLiteral("ConsultarSAT"), QStringLiteral("ExtrairLogs")};
    const QStringList three = two + QStringList{QStringLiteral("ServiceNTP")};

    // Starting an empty list leaves the run finished at once.
    QTest::newRow("nothing to run") << QStringList() << Script() << QStringList() << true;
    QTest::newRow("each answered in turn")
        << three << Script{{answer(1, kReply)}, {answer(2, kTimeout, true)}, {answer(3, kRefused, true)}}
        << QStringList{QStringLiteral("OKc"), QStringLiteral("NOKe"), QStringLiteral("NOKe")} << true;
    // Session 2 has already timed out when its reply comes, while 3 is outstanding. Taken by
    // mistake, the reply would make the second line OKc; instead the refusal for 3 fills it.
    QTest::newRow("late reply after a time-out, during the next item")
        << two << Script{{answer(1, kTimeout, true)}, {answer(1, kReply), answer(2, kRefused, true)}}
        << QStringList{QStringLiteral("NOKe"), QStringLiteral("NOKe")} << true;
    // The reply for session 2 does not fill the second line, which stays sent. The run stays
    // unfinished, and drive() ends on an empty next().
    QTest::newRow("late reply is all the next item hears")
        << two << Script{{answer(1, kTimeout, true)}, {answer(1, kReply)}}
        << QStringList{QStringLiteral("NOKe"), QStringLiteral("sent")} << false;
    // The first result closes session 2, so the time-out that follows for it must not change OKc
    // into NOKe.
    QTest::newRow("second result for one request")
        << two << Script{{answer(1, kReply), answer(1, kTimeout, true)}, {answer(2, kReply)}}
        << QStringList{QStringLiteral("OKc"), QStringLiteral("OKc")} << true;
    // Session 0 matches nothing, even with a single item outstanding, so the time-out after it is
    // the first result taken.
    QTest::newRow("result naming no request")
        << two << Script{{answer(0, kReply), answer(1, kTimeout, true)}, {answer(2, kReply)}}
        << QStringList{QStringLiteral("NOKe"), QStringLiteral("OKc")} << true;
    // Session 1 is refused and nothing else comes, so the first item stays sent and the second is
    // never handed out. That makes one code sent and 2 - 1 - 1 = 0 answered.
    QTest::newRow("result of an earlier run")
        << two << Script{{answer(-1, kReply)}, {}}
        << QStringList{QStringLiteral("sent"), QStringLiteral("-")} << false;
    // The reply comes before sent(2). Held back and matched there, it fills the line, and the
    // second item follows as usual.
    QTest::newRow("answer before executeFunction returns")
        << two << Script{{early(1, kReply)}, {answer(2, kTimeout, true)}}
        << QStringList{QStringLiteral("OKc"), QStringLiteral("NOKe")} << true;
    // Three results are waiting when sent(2) is called. The one with session 0 has to be passed
    // over, and two for the same request still fill a single line, so the next item is
    // undisturbed.
    QTest::newRow("early results: only the one for the request counts")
        << two << Script{{early(0, kRefused), early(1, kTimeout), early(1, kRefused)}, {answer(2, kReply)}}
        << QStringList{QStringLiteral("NOKc"), QStringLiteral("OKc")} << true;
}

void tst_SelfTestRun::run()
{
    QFETCH(QStringList, codes);
    QFETCH(Script, script);
    QFETCH(QStringList, statuses);
    QFETCH(bool, finished);

    SelfTestRun run;
    StandInClient client(script);
    run.start(codes);
    client.drive(run);

    QCOMPARE(statusesOf(run), statuses);
    QCOMPARE(run.isFinished(), finished);
    // No row calls stop(), so a run here is either finished or still active.
    QCOMPARE(run.isActive(), !finished);
    // Items go out in list order, so the codes sent are the first ones, as many as there are lines
    // not marked with a dash.
    QCOMPARE(client.codes, codes.mid(0, statuses.size() - statuses.count(QStringLiteral("-"))));
    QCOMPARE(run.answeredCount(), statuses.size() - statuses.count(QStringLiteral("sent"))
                                      - statuses.count(QStringLiteral("-")));
    if (finished)
        QVERIFY(run.endedAt() >= run.startedAt());
}

// Each line keeps its own result, session and duration for the whole run.
void tst_SelfTestRun::linesKeepTheirResults()
{
    SelfTestRun run;
    // Both requests have the same code, so the session is what tells them apart. The late reply
    // for session 2 arrives during the second request and must not overwrite the time-out kept in
    // the first line.
    StandInClient client(Script{{answer(1, kTimeout, true)}, {answer(1, kReply), answer(2, kReply)}});
    run.start({QStringLiteral("ConsultarSAT"), QStringLiteral("ConsultarSAT")});
    client.drive(run);

    QCOMPARE(run.line(0).session, 2);
    QCOMPARE(run.line(1).session, 3);
    QCOMPARE(run.line(0).result, json(kTimeout));
    QCOMPARE(run.line(1).result, json(kReply));
    for (const SelfTestLine &line : run.lines()) {
        QVERIFY(line.durationMs >= 0);
        QVERIFY(line.sentAt.isValid());
        // No decoder was handed to the run, yet the outcome must still carry the item's code.
        QCOMPARE(line.outcome.value(QLatin1String("code")).toString(), line.code);
    }
}

// After stop() nothing is handed out and nothing taken, even the awaited answer.
void tst_SelfTestRun::stopEndsRun()
{
    SelfTestRun run;
    run.start({QStringLiteral("ConsultarSAT"), QStringLiteral("ExtrairLogs")});
    QCOMPARE(run.next(), QStringLiteral("ConsultarSAT"));
    // Holds even before sent(): handing an item out is enough to block the next one.
    QCOMPARE(run.next(), QString()); // one at a time
    run.sent(2);
    // A line index, here that of the first line, and not the session number 2.
    QCOMPARE(run.outstanding(), 0);
    run.stop();
    QVERIFY(run.isStopped());
    QVERIFY(!run.isActive());
    // -1 says that no line took the result.
    QCOMPARE(run.accept(2, SelfTestRun::Signal::Completed, json(kReply)), -1);
    QCOMPARE(run.next(), QString());
    // Stopping does not rewrite the line: it still shows an item sent and not answered.
    QCOMPARE(run.line(0).state, SelfTestLine::State::Sent);

    // A new run starts over; the old session means nothing to it.
    run.start({QStringLiteral("ConsultarSAT")});
    QCOMPARE(run.next(), QStringLiteral("ConsultarSAT"));
    // No result came early, so sent() has no line to report.
    QCOMPARE(run.sent(3), -1);
    // Session 2 belongs to the stopped run. If it counted, an old reply would answer the new item.
    QCOMPARE(run.accept(2, SelfTestRun::Signal::Completed, json(kReply)), -1);
    QCOMPARE(run.accept(3, SelfTestRun::Signal::Error, json(kTimeout)), 0);
    QVERIFY(run.isFinished());
}

// The decoder gets each item's code, result and details; its outcome stays with the line.
void tst_SelfTestRun::decoderSeesEachResult()
{
    QStringList calls;
    // Writes each call down as compact JSON, so that all arguments compare as one text. calls is
    // captured by reference and declared before the run, so it outlives the decoder.
    SelfTestRun run([&](const QString &code, const QJsonObject &result, const QJsonObject &details) {
        calls.append(code + QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(result).toJson(QJsonDocument::Compact))
                     + QLatin1Char(' ') + QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact)));
        return QJsonObject{{QStringLiteral("headline"), code}};
    });
    run.start({QStringLiteral("ServiceNTP")});
    QCOMPARE(run.next(), QStringLiteral("ServiceNTP"));
    // Numbers need not start at 2: the run goes by the one sent() names.
    run.sent(7);
    const QJsonObject details{{QStringLiteral("offsetMs"), 12.5}};
    QCOMPARE(run.accept(7, SelfTestRun::Signal::Completed, json(R"({"code":200,"payload":"t"})"), details), 0);
    // A list with one entry also shows that the decoder was called exactly once.
    QCOMPARE(calls, QStringList{QStringLiteral(R"(ServiceNTP {"code":200,"payload":"t"} {"offsetMs":12.5})")});
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(run.line(0).outcome, (QJsonObject{{QStringLiteral("headline"), QStringLiteral("ServiceNTP")}}));
    QCOMPARE(run.line(0).details, details);
}

// The words of a line: a driver command's return code and meaning, marked
// apart when the module refused; otherwise the headline.
void tst_SelfTestRun::summary_data()
{
    QTest::addColumn<QJsonObject>("outcome");
    QTest::addColumn<QString>("text");

    // A return code with its meaning wins over the headline.
    QTest::newRow("driver ok") << json(R"({"kind":"driver","returnCode":"08000","returnMeaning":"módulo em operação","headline":"SAT em operação"})")
                               << QStringLiteral("08000 módulo em operação");
    QTest::newRow("driver refused") << json(R"({"kind":"driver","returnCode":"04001","returnMeaning":"código de ativação inválido","moduleRefused":true})")
                                    << QStringLiteral("Módulo recusou: 04001 código de ativação inválido");
    // With no meaning given, the headline takes its place after the code.
    QTest::newRow("driver, no meaning") << json(R"({"kind":"driver","returnCode":"10000","headline":"Resposta"})")
                                        << QStringLiteral("10000 Resposta");
    QTest::newRow("driver without return code") << json(R"({"kind":"driver","headline":"Resposta vazia"})")
                                                << QStringLiteral("Resposta vazia");
    // An empty returnCode counts like a missing one, so no stray blank precedes the headline.
    QTest::newRow("error") << json(R"({"kind":"error","headline":"Sem resposta em 4 s","returnCode":""})")
                           << QStringLiteral("Sem resposta em 4 s");
    QTest::newRow("probe") << json(R"({"kind":"probe","headline":"Servidor respondeu"})") << QStringLiteral("Servidor respondeu");
    QTest::newRow("nothing") << QJsonObject() << QString();
}

void tst_SelfTestRun::summary()
{
    QFETCH(QJsonObject, outcome);
    QFETCH(QString, text);
    QCOMPARE(SelfTestOutcome::summary(outcome), text);
}

// Under the summary: the verdicts' figures, else what to check for a probe or a failure.
void tst_SelfTestRun::detail_data()
{
    QTest::addColumn<QJsonObject>("outcome");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    // An ok verdict is shown without a prefix.
    QTest::newRow("ntp figures") << json(R"({"kind":"probe","explanation":"","verdicts":[{"level":"ok","text":"acertado; estrato 2"}]})")
                                 << true << QStringLiteral("acertado; estrato 2");
    // Verdicts keep their order and are joined by semicolons, with a prefix for warning and
    // failure. As there are verdicts, the explanation x is left out.
    QTest::newRow("status verdicts") << json(R"({"kind":"driver","explanation":"x","verdicts":[{"level":"ok","text":"LAN conectada"},{"level":"warning","text":"Certificado vence em 3 dias"},{"level":"failure","text":"Módulo bloqueado"}]})")
                                     << true << QStringLiteral("LAN conectada; ALERTA: Certificado vence em 3 dias; FALHA: Módulo bloqueado");
    QTest::newRow("probe failed") << json(R"({"kind":"error","explanation":"Confira o firewall."})") << false
                                  << QStringLiteral("Confira o firewall.");
    // A probe shows its explanation even when it is ok.
    QTest::newRow("probe answered") << json(R"({"kind":"probe","explanation":"Respondeu."})") << true << QStringLiteral("Respondeu.");
    // A driver command that is ok gives no explanation, even when the module refused; with ok
    // false, as in the next row, it does.
    QTest::newRow("driver refused, answered") << json(R"({"kind":"driver","moduleRefused":true,"explanation":"Confira o código."})")
                                              << true << QString();
    QTest::newRow("driver failed") << json(R"({"kind":"driver","explanation":"Sem resposta."})") << false
                                   << QStringLiteral("Sem resposta.");
}

void tst_SelfTestRun::detail()
{
    QFETCH(QJsonObject, outcome);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QCOMPARE(SelfTestOutcome::detail(outcome, ok), text);
}

// What QML sees: one row per item from the start, each changing in place.
void tst_SelfTestRun::model()
{
    SelfTestRunModel model;
    // The page's items are available before a run is started.
    QCOMPARE(model.items().size(), 19);
    QCOMPARE(model.items().at(1).toMap().value(QStringLiteral("label")).toString(),
             QStringLiteral("Servidor NTP (Porta 123)"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(changed.isValid());

    model.start({QStringLiteral("ServiceNTP"), QStringLiteral("ConsultarSAT")});
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.progressText(), QStringLiteral("0 de 2"));
    QVERIFY(model.isActive());
    // Reads through data(), as a view does.
    const auto role = [&](int row, SelfTestRunModel::Role r) { return model.data(model.index(row), r); };
    QCOMPARE(role(0, SelfTestRunModel::LabelRole).toString(), QStringLiteral("Servidor NTP (Porta 123)"));
    QCOMPARE(role(0, SelfTestRunModel::StateRole).toString(), QStringLiteral("pending"));

    QCOMPARE(model.next(), QStringLiteral("ServiceNTP"));
    // next() by itself turns the row to sent; the session number follows later.
    QCOMPARE(role(0, SelfTestRunModel::StateRole).toString(), QStringLiteral("sent"));
    QCOMPARE(model.sent(2), -1);
    // The flag true means an error, as the signal role shows below.
    QCOMPARE(model.accept(2, true, json(kTimeout)), 0);
    QCOMPARE(model.progressText(), QStringLiteral("1 de 2"));
    QCOMPARE(role(0, SelfTestRunModel::StatusRole).toString(), QStringLiteral("NOK"));
    QCOMPARE(role(0, SelfTestRunModel::SignalRole).toString(), QStringLiteral("error"));
    // QJsonObject keeps its keys sorted, so msgCode precedes payload here although kTimeout has
    // them the other way round.
    QCOMPARE(role(0, SelfTestRunModel::RawRole).toString(), QStringLiteral(R"({"code":408,"msgCode":"Timeout","payload":""})"));
    // Decoded by the answer decoder: its headline for an error.
    const DecodedAnswer timeout = AnswerDecoder::decode(QStringLiteral("ServiceNTP"), json(kTimeout), DecoderContext());
    QCOMPARE(role(0, SelfTestRunModel::SummaryRole).toString(), timeout.headline);
    QCOMPARE(role(0, SelfTestRunModel::KindRole).toString(), QStringLiteral("error"));
    QCOMPARE(role(0, SelfTestRunModel::VerdictRole).toString(), QStringLiteral("failure"));

    QCOMPARE(model.next(), QStringLiteral("ConsultarSAT"));
    model.sent(3);
    QCOMPARE(model.accept(2, false, json(kReply)), -1); // the first item's late reply
    // The return value is the row filled, here the second.
    QCOMPARE(model.accept(3, false, json(kReply)), 1);
    QCOMPARE(role(1, SelfTestRunModel::StatusRole).toString(), QStringLiteral("OK"));
    QVERIFY2(role(1, SelfTestRunModel::SummaryRole).toString().startsWith(QLatin1String("08000 ")),
             qPrintable(role(1, SelfTestRunModel::SummaryRole).toString()));
    QCOMPARE(role(1, SelfTestRunModel::KindRole).toString(), QStringLiteral("driver"));
    QCOMPARE(role(1, SelfTestRunModel::ModuleRefusedRole).toBool(), false);
    // The first row must still hold its time-out after the late reply for session 2.
    QCOMPARE(role(0, SelfTestRunModel::StatusRole).toString(), QStringLiteral("NOK"));
    QCOMPARE(model.progressText(), QStringLiteral("2 de 2"));
    QVERIFY(!model.isActive());
    QCOMPARE(model.next(), QString());
    // start(), sent() and the refused late reply add no signal to this count.
    QCOMPARE(changed.count(), 4); // sent, answered, sent, answered
}

// With the program's decoder set, outcomes name what the configuration says.
void tst_SelfTestRun::modelDecodesWithTheProgramsDecoder()
{
    SelfTestRunModel model;
    AnswerExplainer explainer;
    DecoderContext context;
    context.ntpServer = QStringLiteral("ntp.loja.example");
    // The server's name is set before the run starts, so it is known when the time-out is decoded.
    explainer.setContext(context);
    QSignalSpy changed(&model, &SelfTestRunModel::decoderChanged);
    QVERIFY(changed.isValid());
    model.setDecoder(&explainer);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.decoder(), &explainer);

    model.start({QStringLiteral("ServiceNTP")});
    QCOMPARE(model.next(), QStringLiteral("ServiceNTP"));
    model.sent(2);
    QCOMPARE(model.accept(2, true, json(kTimeout)), 0);
    // The name may stand in the summary or in the explanation; with both joined, the check does
    // not depend on which.
    const QString said = model.data(model.index(0), SelfTestRunModel::SummaryRole).toString()
                         + model.data(model.index(0), SelfTestRunModel::ExplanationRole).toString();
    QVERIFY2(said.contains(QLatin1String("ntp.loja.example")), qPrintable(said));

    // Something that is no decoder is not taken.
    QObject other;
    // Any QObject can be passed in. With this one the model ends up without a decoder, so the
    // explainer set before is dropped as well.
    model.setDecoder(&other);
    QCOMPARE(model.decoder(), nullptr);
}

// Runs on a QCoreApplication, which is enough for the model and the signal spies. The Q_OBJECT
// class lives in a .cpp file, so its moc file is included below.
QTEST_GUILESS_MAIN(tst_SelfTestRun)

#include "tst_selftestrun.moc"
