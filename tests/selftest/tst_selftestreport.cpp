/*
 * Drives one SelfTestRun through scripted answers, builds a report from it and compares its
 * Prometheus text with an expected copy. Small helpers make the two JSON shapes an answer can
 * have, and a table of answers feeds the run in the order its codes were started. The decoder
 * given to the run turns each accepted result into the outcome kept with its line. The order of
 * calls matters: start, then next, sent and accept for each item, then stop, then the report.
 * Times taken from the real clock are replaced in the report before it is written out, since the
 * expected text holds fixed numbers.
 */
#include "decoder/answerdecoder.h"
#include "selftest/selftestreport.h"
#include "selftest/selftestrun.h"

#include <QtTest>

#include <ctime>

namespace {

// The module's clock and the dates it reports are judged against this moment.
const QDateTime kNow(QDate(2024, 5, 2), QTime(12, 0, 0));

// The lower-case shape, with a numeric code, used here for probe answers and for errors such as
// 408 on a time-out.
QJsonObject built(int code, const char *payload, const char *msgCode)
{
    return QJsonObject{{QStringLiteral("code"), code},
                       {QStringLiteral("payload"), QString::fromUtf8(payload)},
                       {QStringLiteral("msgCode"), QString::fromUtf8(msgCode)}};
}

// The driver's shape: capital keys, with the return code inside the payload between bars. The
// payload comes as a QString because statusPayload() composes it at run time.
QJsonObject driverResult(const char *code, const QString &payload)
{
    return QJsonObject{{QStringLiteral("Code"), QLatin1String(code)}, {QStringLiteral("Payload"), payload}};
}

// A module 3 s ahead, LAN connected, battery medium, a quarter of its memory
// used, its certificate valid until the end of 2031, unblocked.
QString statusPayload()
{
    // Fourteen digits without a zone: kNow plus 3 s becomes 20240502120003.
    const auto stamp = [](const QDateTime &t) { return t.toString(QStringLiteral("yyyyMMddHHmmss")); };
    // The two-argument arg() fills both markers in one pass. %2 occurs twice, so both fields get
    // the same moment, ten minutes before kNow: 20240502115000. The sizes 4 GB and 1 GB give the
    // expected ratio 1 / 4 = 0.25. The last day 20311231 gives 1956528000, which is midnight UTC
    // at the end of that day, the start of 2032.
    return QStringLiteral("3|10000|Resposta com Sucesso.|||900004019|DHCP|192.168.0.10|00:11:22:33:44:55|"
                          "255.255.255.0|192.168.0.1|8.8.8.8|8.8.4.4|CONECTADO|MEDIO|4 GB|1 GB|%1|01.00.00|"
                          "00.07|000123|000001|000123|%2|%2|20210101|20311231|0")
        .arg(stamp(kNow.addSecs(3)), stamp(kNow.addSecs(-600)));
}

// The metrics of the run below, as node_exporter's collector reads them.
const char kPrometheus[] = R"(# HELP orv_selftest_item_up 1 when the item's interface answered in the last self-test, 0 when not.
# TYPE orv_selftest_item_up gauge
orv_selftest_item_up{code="ConsultarSAT"} 1
orv_selftest_item_up{code="ServiceNTP"} 1
orv_selftest_item_up{code="ConsultarStatusOperacional"} 1
orv_selftest_item_up{code="ExtrairLogs"} 1
orv_selftest_item_up{code="ServiceBLOB"} 0
orv_selftest_item_up{code="ConsultarNumeroSessao"} 0
# HELP orv_selftest_item_verdict 1 for the verdict the last self-test drew from the item's answer (ok, warning, failure), 0 for the others.
# TYPE orv_selftest_item_verdict gauge
orv_selftest_item_verdict{code="ConsultarSAT",verdict="ok"} 1
orv_selftest_item_verdict{code="ConsultarSAT",verdict="warning"} 0
orv_selftest_item_verdict{code="ConsultarSAT",verdict="failure"} 0
orv_selftest_item_verdict{code="ServiceNTP",verdict="ok"} 1
orv_selftest_item_verdict{code="ServiceNTP",verdict="warning"} 0
orv_selftest_item_verdict{code="ServiceNTP",verdict="failure"} 0
orv_selftest_item_verdict{code="ConsultarStatusOperacional",verdict="ok"} 1
orv_selftest_item_verdict{code="ConsultarStatusOperacional",verdict="warning"} 0
orv_selftest_item_verdict{code="ConsultarStatusOperacional",verdict="failure"} 0
orv_selftest_item_verdict{code="ExtrairLogs",verdict="ok"} 0
orv_selftest_item_verdict{code="ExtrairLogs",verdict="warning"} 0
orv_selftest_item_verdict{code="ExtrairLogs",verdict="failure"} 1
orv_selftest_item_verdict{code="ServiceBLOB",verdict="ok"} 0
orv_selftest_item_verdict{code="ServiceBLOB",verdict="warning"} 0
orv_selftest_item_verdict{code="ServiceBLOB",verdict="failure"} 1
orv_selftest_item_verdict{code="ConsultarNumeroSessao",verdict="ok"} 0
orv_selftest_item_verdict{code="ConsultarNumeroSessao",verdict="warning"} 0
orv_selftest_item_verdict{code="ConsultarNumeroSessao",verdict="failure"} 1
# HELP orv_selftest_item_duration_seconds Time from sending the item to its result in the last self-test.
# TYPE orv_selftest_item_duration_seconds gauge
orv_selftest_item_duration_seconds{code="ConsultarSAT"} 0.125
orv_selftest_item_duration_seconds{code="ServiceNTP"} 1.125
orv_selftest_item_duration_seconds{code="ConsultarStatusOperacional"} 2.125
orv_selftest_item_duration_seconds{code="ExtrairLogs"} 3.125
orv_selftest_item_duration_seconds{code="ServiceBLOB"} 4.125
orv_selftest_item_duration_seconds{code="ConsultarNumeroSessao"} 5.125
# HELP orv_selftest_item_failure 1 when the last self-test judged the item's outcome a failure (no answer, an error, a failed verdict).
# TYPE orv_selftest_item_failure gauge
orv_selftest_item_failure{code="ConsultarSAT"} 0
orv_selftest_item_failure{code="ServiceNTP"} 0
orv_selftest_item_failure{code="ConsultarStatusOperacional"} 0
orv_selftest_item_failure{code="ExtrairLogs"} 1
orv_selftest_item_failure{code="ServiceBLOB"} 1
orv_selftest_item_failure{code="ConsultarNumeroSessao"} 1
# HELP orv_selftest_item_module_refused 1 when the fiscal module answered the driver command with a refusal (its return code is no success).
# TYPE orv_selftest_item_module_refused gauge
orv_selftest_item_module_refused{code="ConsultarSAT"} 0
orv_selftest_item_module_refused{code="ConsultarStatusOperacional"} 0
orv_selftest_item_module_refused{code="ExtrairLogs"} 1
orv_selftest_item_module_refused{code="ConsultarNumeroSessao"} 0
# HELP orv_selftest_last_run_timestamp_seconds When the last self-test ended, in seconds since the epoch.
# TYPE orv_selftest_last_run_timestamp_seconds gauge
orv_selftest_last_run_timestamp_seconds 1714651230.25
# HELP orv_selftest_run_duration_seconds How long the last self-test took.
# TYPE orv_selftest_run_duration_seconds gauge
orv_selftest_run_duration_seconds 30.25
# HELP orv_module_certificate_expiry_timestamp_seconds When the fiscal module's certificate stops being valid, in seconds since the epoch.
# TYPE orv_module_certificate_expiry_timestamp_seconds gauge
orv_module_certificate_expiry_timestamp_seconds 1956528000
# HELP orv_module_memory_used_ratio Share of the fiscal module's memory in use.
# TYPE orv_module_memory_used_ratio gauge
orv_module_memory_used_ratio 0.25
# HELP orv_module_clock_offset_seconds The fiscal module's clock minus the NTP server's time when it was probed, else minus this machine's.
# TYPE orv_module_clock_offset_seconds gauge
orv_module_clock_offset_seconds 3
# HELP orv_module_operation_state The fiscal module's operation state: 1 for the state it is in.
# TYPE orv_module_operation_state gauge
orv_module_operation_state{state="unblocked"} 1
orv_module_operation_state{state="blocked_by_tax_authority"} 0
orv_module_operation_state{state="blocked_by_taxpayer"} 0
orv_module_operation_state{state="blocked_autonomously"} 0
orv_module_operation_state{state="blocked_for_deactivation"} 0
# HELP orv_module_lan_connected 1 when the fiscal module reports its network (LAN) connected.
# TYPE orv_module_lan_connected gauge
orv_module_lan_connected 1
# HELP orv_module_battery_level The fiscal module's battery level: 1 for the level it reports.
# TYPE orv_module_battery_level gauge
orv_module_battery_level{level="high"} 0
orv_module_battery_level{level="medium"} 1
orv_module_battery_level{level="low"} 0
# HELP orv_ntp_offset_seconds The NTP server's clock minus this machine's, as the last probe measured it.
# TYPE orv_ntp_offset_seconds gauge
orv_ntp_offset_seconds 0.25
# HELP orv_ntp_delay_seconds Round-trip time of the last NTP probe.
# TYPE orv_ntp_delay_seconds gauge
orv_ntp_delay_seconds 0.0035
# HELP orv_ntp_stratum Stratum the NTP server reported in the last probe.
# TYPE orv_ntp_stratum gauge
orv_ntp_stratum 2
)";

// One scripted step: the item's code, then what accept() takes after the session. Of the entries
// below, only the NTP one carries details.
struct Answer
{
    const char *code;
    SelfTestRun::Signal signal;
    QJsonObject result;
    QJsonObject details;
};

} // namespace

// The report of a run, in the forms it is written in.
class tst_SelfTestReport : public QObject
{
    Q_OBJECT

public:
    // QTEST_GUILESS_MAIN creates this object before it runs the slots, so the zone is set when the
    // test starts. tzset() makes the C library read the changed variable.
    tst_SelfTestReport()
    {
        // Dates without a zone (the module's clock, its certificate's last
        // day) are read in this one, whatever the machine's.
        qputenv("TZ", "UTC");
        ::tzset();
    }

private slots:
    void prometheusOfARepresentativeRun();
};

// Every family of metrics from one run: driver items (an answer, an
// operational status, a refusal, a time-out), the NTP probe with its figures,
// a probe that failed, one item sent and unanswered and one never sent.
void tst_SelfTestReport::prometheusOfARepresentativeRun()
{
    // Milliseconds here, seconds in the metrics: 250 becomes 0.25 and 3.5 becomes 0.0035.
    const QJsonObject ntpDetails{{QStringLiteral("offsetMs"), 250},
                                 {QStringLiteral("delayMs"), 3.5},
                                 {QStringLiteral("stratum"), 2},
                                 {QStringLiteral("server"), QStringLiteral("127.0.0.1:123")}};
    // The order here is the order of the report's lines, so an entry's position fixes its duration
    // below and its place within a family. ExtrairLogs is up 1 with the verdict failure: a refusal
    // by the module is still an answer. The two error entries are up 0. The refused metric covers
    // driver commands alone, so ServiceNTP and ServiceBLOB have no sample there, while
    // ConsultarNumeroSessao, which timed out, has 0.
    const QVector<Answer> answers{
        {"ConsultarSAT", SelfTestRun::Signal::Completed,
         driverResult("ConsultarSAT", QStringLiteral("2|08000|SAT em operação||")), {}},
        {"ServiceNTP", SelfTestRun::Signal::Completed,
         built(200, "Thu May 2 11:59:59 2024", "NTP Host 127.0.0.1, porta 123."), ntpDetails},
        {"ConsultarStatusOperacional", SelfTestRun::Signal::Completed,
         driverResult("ConsultarStatusOperacional", statusPayload()), {}},
        {"ExtrairLogs", SelfTestRun::Signal::Completed,
         driverResult("ExtrairLogs", QStringLiteral("4|15001|Código de ativação inválido||")), {}},
        {"ServiceBLOB", SelfTestRun::Signal::Error, built(1, "", "Connection refused"), {}},
        {"ConsultarNumeroSessao", SelfTestRun::Signal::Error, built(408, "", "Timeout"), {}},
    };
    QStringList codes;
    for (const Answer &a : answers)
        codes << QLatin1String(a.code);
    // Two codes beyond the table: the first will be left sent, the second never handed out.
    // Neither occurs in the expected text, so unanswered lines must give no samples.
    codes << QStringLiteral("ServiceAPII") << QStringLiteral("ServiceDazirVL");

    DecoderContext context;
    // The same moment the status payload is stamped from, so the module's clock is 3 s ahead on
    // whatever day the test runs.
    context.now = kNow;
    // The context is captured by value and copied again for each call, so the NTP details set for
    // one item cannot leak into the decoding of the next.
    SelfTestRun run([context](const QString &code, const QJsonObject &result, const QJsonObject &details) {
        DecoderContext withDetails = context;
        // An item without details is decoded with the plain context, not with an empty set of
        // figures.
        if (!details.isEmpty())
            withDetails.setDetails(details);
        return AnswerDecoder::decode(code, result, withDetails).toJson();
    });
    run.start(codes);
    // Incremented before use: the six answers get sessions 2 to 7 and ServiceAPII gets 8.
    int session = 1;
    for (const Answer &a : answers) {
        QCOMPARE(run.next(), QLatin1String(a.code));
        run.sent(++session);
        // accept() returns the index of the line it filled and a negative number when it takes
        // nothing, so a refused result ends the test here.
        QVERIFY(run.accept(session, a.signal, a.result, a.details) >= 0);
    }
    // ServiceAPII goes out and the run is stopped before its answer.
    QCOMPARE(run.next(), QStringLiteral("ServiceAPII"));
    run.sent(++session);
    // The line stays in the sent state, as no accept() follows for session 8.
    run.stop();

    // None of these texts occurs in the expected metrics, so the comparison also shows that the
    // Prometheus form leaves them out.
    SelfTestReportInfo info;
    info.program = QStringLiteral("orv-tools-cli");
    info.version = QStringLiteral("1.0");
    info.host = QStringLiteral("caixa-01");
    info.configFile = QStringLiteral("/etc/orv-tools/orv-tools.ini");
    // Built after stop() and held as a modifiable value, because the times below are overwritten
    // in the report and not in the run.
    SelfTestReport::Report report = SelfTestReport::build(run, info);
    // The run's clock made fixed.
    report.startedAt = QDateTime(QDate(2024, 5, 2), QTime(12, 0), Qt::UTC);
    // 12:00:00 UTC is 1714651200, so the end comes to 1714651230.25 and the duration to 30.25.
    // Quarters and eighths of a second are exact in binary, which keeps the printed decimals
    // short.
    report.endedAt = report.startedAt.addMSecs(30250);
    // The six answered lines get 0.125, 1.125 and so on up to 5.125 s. As no two are alike, a
    // duration printed under the wrong code would show.
    for (int i = 0; i < report.lines.size(); ++i) {
        if (report.lines.at(i).state == SelfTestLine::State::Answered)
            report.lines[i].durationMs = 1000 * i + 125;
    }

    const QString metrics = SelfTestReport::toPrometheus(report);
    // The raw string begins right at its first # HELP and ends in a newline, so the split lists
    // have one empty last entry that must match as well.
    const QString expected = QString::fromUtf8(kPrometheus);
    // Line by line first, so that a difference is named where it is.
    QCOMPARE(metrics.split(QLatin1Char('\n')), expected.split(QLatin1Char('\n')));
    QCOMPARE(metrics, expected);
}

// Makes a main() with a QCoreApplication, so no display is needed. The moc file is included by
// hand because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_SelfTestReport)
#include "tst_selftestreport.moc"
