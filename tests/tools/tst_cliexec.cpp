/*
 * Runs the command line tool as a child process and checks what its caller sees: exit status,
 * standard output, standard error and the requests that reached the simulated driver. A simulator
 * and a configuration are set up before each test function and data row, so requests are counted
 * from zero each time. Two tests feed standard input and drive a QProcess themselves, to control
 * when each line is written; the others use blocking runs. Status 0 means the requests were
 * answered, 1 that a result was an error, and 2 that the run was refused or broken off.
 */
#include "clifixture.h"
#include "driversimulator.h"
#include "testsupport.h"

#include <QProcess>
#include <QtTest>

#include <cerrno>
#include <cstring>

// orv-tools-cli exec against the simulator: one line per request, exit status
// from the results, late results with --late, nothing sent on a bad request.
class tst_CliExec : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: init() and cleanup() surround each test function and each
    // row of its table, and a slot ending in _data fills the table for its namesake. Renaming one
    // of a pair breaks the link, and QFETCH then finds no data.
    void initTestCase();
    void init();
    void cleanup();
    void usageErrors_data();
    void usageErrors();
    void helpOfEachCommand_data();
    void helpOfEachCommand();
    void sendsEachAfterThePrevious();
    void errorGivesStatusOne();
    void lateResults();
    void verboseOnly();
    void explain_data();
    void explain();
    void controlCharactersShownEscaped_data();
    void controlCharactersShownEscaped();
    void standardOutputFailures_data();
    void standardOutputFailures();
    void standardInputSentAsItComes();
    void badStandardInputLineStopsThere();

private:
    using Run = CliFixture::Run;
    /// stdoutTo: a file for standard output, or "closed" to start the tool without one.
    Run run(const QStringList &args, const QString &stdoutTo = QString())
    {
        // The two arguments left empty are the standard input and the configuration path. Tests
        // that need to write input step by step go through m_cli.start() instead, because this
        // call returns only the finished run.
        return m_cli.run(args, QByteArray(), QString(), stdoutTo);
    }
    // QVERIFY returns from the function it stands in, here the helper alone: a failed write marks
    // the test as failed, but the caller carries on with its next statement.
    void writeConfig(const QByteArray &passphrase) { QVERIFY(m_cli.writeConfig(m_cli.configPath(), passphrase)); }

    CliFixture m_cli;
    // Borrowed from m_cli, which starts and stops the simulator; it is set only between init() and
    // cleanup() and must not be deleted here.
    DriverSimulator *m_sim = nullptr;
};

void tst_CliExec::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the test functions, so a fixture that could
    // not be set up is reported once and not again for every row.
    QVERIFY(m_cli.isValid());
}

void tst_CliExec::init()
{
    QString error;
    QVERIFY2(m_cli.startSimulator(&error), qPrintable(error));
    m_sim = m_cli.simulator();
    // Written anew for each row because explain() can overwrite the same path with a wrong pass
    // phrase; without this the tests after it would start from that configuration.
    writeConfig(TestSupport::clientIdentity().passphrase);
}

void tst_CliExec::cleanup()
{
    // Dropped before the simulator is stopped, so the member never points at one that has ended.
    m_sim = nullptr;
    m_cli.stopSimulator();
}

void tst_CliExec::usageErrors_data()
{
    // Every row must end in status 2 with nothing sent. The rows cover each stage at which
    // arguments can be refused: no command, no request, text that is not JSON, JSON that is not an
    // object, and an object whose Code is missing or not text.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList();
    QTest::newRow("no request") << QStringList{QStringLiteral("exec")};
    QTest::newRow("not json") << QStringList{QStringLiteral("exec"), QStringLiteral("{Code:")};
    QTest::newRow("array") << QStringList{QStringLiteral("exec"), QStringLiteral("[1]")};
    QTest::newRow("no code") << QStringList{QStringLiteral("exec"), QStringLiteral("{\"NumSessao\":1}")};
    QTest::newRow("code not text") << QStringList{QStringLiteral("exec"), QStringLiteral("{\"Code\":7}")};
    // The first request is good and the second is not. As nothing may be sent, this row holds the
    // tool to checking all its arguments before it sends the first.
    QTest::newRow("second bad") << QStringList{QStringLiteral("exec"), QStringLiteral("{\"Code\":\"ConsultarSAT\"}"),
                                               QStringLiteral("nope")};
    // Here --late has no number after it; in the next row its value is not a number and a good
    // request follows, so the refusal can only come from the value.
    QTest::newRow("late without ms") << QStringList{QStringLiteral("exec"), QStringLiteral("--late")};
    QTest::newRow("late not a number") << QStringList{QStringLiteral("exec"), QStringLiteral("--late"), QStringLiteral("x"),
                                                      QStringLiteral("{\"Code\":\"ConsultarSAT\"}")};
    // what follows the first request is a request, whatever it begins with
    QTest::newRow("option after a request") << QStringList{QStringLiteral("exec"), QStringLiteral("{\"Code\":\"ConsultarSAT\"}"),
                                                           QStringLiteral("--explain")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("exec"), QStringLiteral("--fast"),
                                                   QStringLiteral("{\"Code\":\"ConsultarSAT\"}")};
    // The same unknown option as in the row above, but before the command, where the program's own
    // options are parsed and not those of exec.
    QTest::newRow("unknown option of the program") << QStringList{QStringLiteral("--fast"), QStringLiteral("exec"),
                                                                  QStringLiteral("{\"Code\":\"ConsultarSAT\"}")};
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")};
}

void tst_CliExec::usageErrors()
{
    QFETCH(QStringList, args);
    const Run r = run(args);
    // Four things make a clean refusal: status 2, a message on standard error, no result line for
    // a script to mistake for an answer, and no request at the simulator.
    QCOMPARE(r.status, 2);
    QVERIFY(!r.err.isEmpty());
    QVERIFY(r.lines().isEmpty());
    QVERIFY(m_sim->received().isEmpty());
}

// Each command's --help (or -h) shows its usage and options, and does nothing else.
void tst_CliExec::helpOfEachCommand_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("usage");
    // The usage text is compared as a case-sensitive prefix of the first output line, so "usage:"
    // and "Usage:" are not interchangeable between these rows.
    QTest::newRow("exec") << QStringList{QStringLiteral("exec"), QStringLiteral("--help")}
                          << QStringLiteral("usage: orv-tools-cli exec [--late MS] [--explain] JSON|- [JSON ...]");
    // A valid request follows -h, yet nothing may be sent: help wins over the requests after it.
    QTest::newRow("exec, -h before requests")
        << QStringList{QStringLiteral("exec"), QStringLiteral("-h"), QStringLiteral("{\"Code\":\"ConsultarSAT\"}")}
        << QStringLiteral("usage: orv-tools-cli exec");
    QTest::newRow("selftest") << QStringList{QStringLiteral("selftest"), QStringLiteral("--help")}
                              << QStringLiteral("usage: orv-tools-cli selftest [--all | --only CODE[,CODE...]]");
    QTest::newRow("settings") << QStringList{QStringLiteral("settings"), QStringLiteral("--help")}
                              << QStringLiteral("usage: orv-tools-cli settings show");
    QTest::newRow("tail") << QStringList{QStringLiteral("tail"), QStringLiteral("--help")}
                          << QStringLiteral("Usage: orv-tools-cli tail [-n LINES] [--grep TEXT] FILE");
    QTest::newRow("the program") << QStringList{QStringLiteral("--verbose"), QStringLiteral("--help")}
                                 << QStringLiteral("Usage: orv-tools-cli [--verbose] COMMAND [ARGS...]");
}

void tst_CliExec::helpOfEachCommand()
{
    QFETCH(QStringList, args);
    QFETCH(QString, usage);
    const Run r = run(args);
    QCOMPARE(r.status, 0);
    // value(0) gives an empty string when there is no output at all, so the check fails with a
    // message where at(0) would stop the whole test program.
    QVERIFY2(r.lines().value(0).startsWith(usage), r.out.constData());
    QVERIFY(r.out.contains("--help"));
    // Help that was asked for belongs on standard output with status 0; standard error stays
    // empty, unlike after a usage error.
    QCOMPARE(r.err, QString());
    QVERIFY(m_sim->received().isEmpty());
}

void tst_CliExec::sendsEachAfterThePrevious()
{
    const Run r = run({QStringLiteral("exec"), QStringLiteral("{\"Code\":\"ConsultarSAT\"}"),
                       QStringLiteral("{\"Code\":\"ExtrairLogs\",\"CodAtivacao\":\"12345678\"}")});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.lines().size(), 2);
    // The payload begins with the session number. The first request of a run gets 2 and the next
    // gets 3, as the second line shows, so these texts depend on the order of the requests.
    QCOMPARE(r.lines().at(0), QStringLiteral("completed {\"Code\":\"ConsultarSAT\",\"Payload\":\"2|08000|SAT em operação||\"}"));
    QVERIFY(r.lines().at(1).startsWith(QLatin1String("completed {\"Code\":\"ExtrairLogs\",\"Payload\":\"3|15000|")));
    QCOMPARE(m_sim->received().size(), 2);
}

void tst_CliExec::errorGivesStatusOne()
{
    SimulatedFault notFound;
    notFound.kind = SimulatedFault::HttpStatus;
    notFound.httpStatus = 404;
    notFound.body = "sem comando";
    // The fault is tied to ExtrairLogs alone, so the second request meets a working driver. That
    // shows both that an error does not end the run and that a later success does not bring the
    // status back to 0.
    m_sim->setFault(QStringLiteral("ExtrairLogs"), notFound);
    const Run r = run({QStringLiteral("exec"), QStringLiteral("{\"Code\":\"ExtrairLogs\"}"),
                       QStringLiteral("{\"Code\":\"ConsultarSAT\"}")});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.lines().size(), 2);
    // 203 is Qt's QNetworkReply::ContentNotFoundError, the error it gives for HTTP 404; the body
    // sent with the 404 is kept as the payload.
    QVERIFY(r.lines().at(0).startsWith(QLatin1String("error {\"code\":203,")));
    QVERIFY(r.lines().at(0).contains(QLatin1String("\"payload\":\"sem comando\"")));
    QVERIFY(r.lines().at(1).startsWith(QLatin1String("completed ")));
}

// An uncatalogued code times out at once; its answer comes after, and only
// --late shows it, with the session it belongs to.
void tst_CliExec::lateResults()
{
    const QString bogus = QStringLiteral("{\"Code\":\"Bogus\"}");
    Run r = run({QStringLiteral("exec"), bogus});
    QCOMPARE(r.status, 1);
    // Without --late the run ends with the time-out, and the one line printed is that error.
    QCOMPARE(r.lines(), QStringList{QStringLiteral("error {\"code\":408,\"msgCode\":\"Timeout\",\"payload\":\"\"}")});

    // The same request again, now with 1500 ms to wait for late results. The late "completed" line
    // is added below the error and does not change the status, which stays 1.
    r = run({QStringLiteral("exec"), QStringLiteral("--late"), QStringLiteral("1500"), bogus});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.lines().size(), 2);
    QCOMPARE(r.lines().at(0), QStringLiteral("error {\"code\":408,\"msgCode\":\"Timeout\",\"payload\":\"\"}"));
    QVERIFY(r.lines().at(1).startsWith(QLatin1String("completed {\"Code\":\"Bogus\",")));
    // A late line names its session because it no longer stands next to its request. The session
    // is 2 again although this is the second run: numbering starts over in each process.
    QVERIFY(r.lines().at(1).endsWith(QLatin1String(" (session 2)")));
}

void tst_CliExec::verboseOnly()
{
    const QString req = QStringLiteral("{\"Code\":\"ConsultarSAT\"}");
    Run quiet = run({QStringLiteral("exec"), req});
    // The quiet run is the control: without it, log text that is printed in every run would pass
    // the check of the verbose one.
    QVERIFY(!quiet.err.contains(QLatin1String("Enviando Comando")));
    Run verbose = run({QStringLiteral("--verbose"), QStringLiteral("exec"), req});
    QCOMPARE(verbose.status, 0);
    QVERIFY(verbose.err.contains(QLatin1String("Enviando Comando...")));
    QVERIFY(verbose.err.contains(QLatin1String("Runtime")));
    // The log goes to standard error only, so standard output keeps nothing but result lines for
    // whoever parses it.
    QVERIFY(!verbose.lines().join(QLatin1Char('\n')).contains(QLatin1String("Enviando")));
}

namespace {
enum class Setup { Normal, Http500, Stopped, WrongPassphrase };
}
// addColumn() and QFETCH carry values in QVariant, which needs the enum declared as a metatype.
// The macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)

// --explain: every result line stays as it is, and under it, indented, the
// result explained: the verdict and headline, verdicts, fields, what to check.
void tst_CliExec::explain_data()
{
    // These are the arguments after "exec", so a row can hold options as well as requests; the
    // last row begins with --late.
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("explained"); // lines that must appear, without their indentation

    const QString consultar = QStringLiteral("{\"Code\":\"ConsultarSAT\"}");
    QTest::newRow("module answer") << QStringList{consultar} << Setup::Normal << 0
                                   << QStringList{QStringLiteral("OK: 08000 — SAT em operação"),
                                                  QStringLiteral("Código de retorno: 08000 — Módulo em operação"),
                                                  QStringLiteral("Código da SEFAZ: (ausente)")};
    QTest::newRow("operational status")
        << QStringList{QStringLiteral("{\"Code\":\"ConsultarStatusOperacionalORV\",\"CodAtivacao\":\"12345678\"}")}
        << Setup::Normal << 0
        << QStringList{QStringLiteral("OK: 10000 — Resposta com Sucesso."),
                       QStringLiteral("Estado de operação [OK]: Módulo desbloqueado (estado 0)"),
                       QStringLiteral("Rede (LAN) [OK]: LAN conectada"), QStringLiteral("IP da LAN: 192.168.0.110"),
                       QStringLiteral("Vencimento do certificado: 15/01/2029")};
    // Without an activation code the module refuses, yet the status is 0: exec counts a refusal as
    // an answer, and only the explanation calls it FALHA.
    QTest::newRow("module refusal") << QStringList{QStringLiteral("{\"Code\":\"ExtrairLogs\"}")} << Setup::Normal << 0
                                    << QStringList{QStringLiteral("FALHA: Recusado pelo módulo (15001): Código de ativação inválido")};
    QTest::newRow("HTTP 500") << QStringList{consultar} << Setup::Http500 << 1
                              << QStringList{QStringLiteral("FALHA: O driver respondeu HTTP 500 (erro interno do servidor)"),
                                             QStringLiteral("Status HTTP: 500")};
    // The port is known only once the simulator runs, so %1 stands in its place and explain()
    // fills it in.
    QTest::newRow("driver stopped") << QStringList{consultar} << Setup::Stopped << 1
                                    << QStringList{QStringLiteral("FALHA: Conexão recusada pelo driver em 127.0.0.1:%1")};
    QTest::newRow("wrong pass phrase") << QStringList{consultar} << Setup::WrongPassphrase << 1
                                       << QStringList{QStringLiteral("FALHA: A chave privada do cliente não pôde ser aberta")};
    QTest::newRow("time-out, then the late answer")
        << QStringList{QStringLiteral("--late"), QStringLiteral("1500"), QStringLiteral("{\"Code\":\"Bogus\"}")}
        << Setup::Normal << 1
        << QStringList{QStringLiteral("FALHA: O driver não respondeu dentro do tempo limite"),
                       QStringLiteral("FALHA: Recusado pelo módulo (99999): Comando desconhecido: \"Bogus\"")};
}

void tst_CliExec::explain()
{
    QFETCH(QStringList, requests);
    QFETCH(Setup, setup);
    QFETCH(int, status);
    QFETCH(QStringList, explained);

    // Read before the simulator may be stopped below, as the expected text still needs the port it
    // was listening on.
    const QString port = QString::number(m_sim->port());
    const QByteArray wrong = "11111111";
    if (setup == Setup::Http500) {
        SimulatedFault fault;
        fault.kind = SimulatedFault::HttpStatus;
        fault.httpStatus = 500;
        fault.body = "falha interna";
        m_sim->setFault(QString(), fault);
    } else if (setup == Setup::Stopped) {
        m_sim->stop();
    } else if (setup == Setup::WrongPassphrase) {
        writeConfig(wrong);
    }

    // Both runs meet the same simulator state, one after the other. The plain one gives the
    // reference that the explained run's result lines are compared with.
    const Run plain = run(QStringList{QStringLiteral("exec")} + requests);
    const Run r = run(QStringList{QStringLiteral("exec"), QStringLiteral("--explain")} + requests);
    QCOMPARE(r.status, status);
    QCOMPARE(plain.status, status);
    // the result lines are those of a run without --explain (the status clock aside)
    QStringList resultLines;
    QStringList explanation;
    // Four leading spaces mark a line of explanation; anything else is a result. With --explain, "
    // Status HTTP: 500" goes to explanation as "Status HTTP: 500", while a line starting with
    // "completed" stays a result.
    for (const QString &line : r.lines()) {
        if (line.startsWith(QLatin1String("    ")))
            explanation << line.mid(4);
        else
            resultLines << line;
    }
    QCOMPARE(resultLines.size(), plain.lines().size());
    for (int i = 0; i < resultLines.size(); ++i) {
        // An operational status holds the module's clock, which can move on between the two runs,
        // so lines containing 10000 are left out of the comparison. Their number is still checked
        // above.
        if (!resultLines.at(i).contains(QLatin1String("10000")))
            QCOMPARE(resultLines.at(i), plain.lines().at(i));
    }
    QVERIFY(!explanation.isEmpty());
    // Each explanation stands under its result, so the first line of the output may not be an
    // indented one.
    QVERIFY(!r.lines().first().startsWith(QLatin1String("    ")));
    // contains() on a string list compares whole lines, so each expected text must match a
    // complete line after its four spaces are removed. arg() is called only where %1 occurs, since
    // Qt warns when there is nothing to replace.
    for (const QString &expected : explained)
        QVERIFY2(explanation.contains(expected.contains(QLatin1String("%1")) ? expected.arg(port) : expected),
                 qPrintable(explanation.join(QLatin1Char('\n'))));
    // An explanation may describe a pass phrase or an activation code as wrong but may not quote
    // it. The three values looked for are the right pass phrase, the wrong one and the code sent
    // in the operational status row.
    QVERIFY(!r.lines().join(QLatin1Char('\n')).contains(QString::fromLatin1(TestSupport::passphrase())));
    QVERIFY(!r.lines().join(QLatin1Char('\n')).contains(QString::fromLatin1(wrong)));
    QVERIFY(!r.lines().join(QLatin1Char('\n')).contains(QLatin1String("12345678")));
}

// A module's answer holding terminal controls is shown with them escaped,
// in the result line and in its explanation: nothing reaches the terminal
// that could clear it, move its cursor or overwrite a line.
void tst_CliExec::controlCharactersShownEscaped_data()
{
    // The doubled backslashes leave JSON escapes in the payload, so the control characters come
    // into being only when the tool parses the answer, as they would with a real module.
    QTest::addColumn<QByteArray>("payload"); // as JSON text, between the quotes
    QTest::addColumn<QStringList>("shown");  // escapes that must appear in the explanation
    QTest::newRow("ESC clearing the screen") << QByteArray("123|08000|SAT \\u001b[2J em opera\\u00e7\\u00e3o|0000|")
                                             << QStringList{QStringLiteral("\\x1b[2J")};
    QTest::newRow("lone CR forging a line") << QByteArray("123|08000|ok\\rcompleted {}|0000|")
                                            << QStringList{QStringLiteral("ok\\rcompleted {}")};
    QTest::newRow("NUL") << QByteArray("123|08000|a\\u0000b|0000|") << QStringList{QStringLiteral("a\\0b")};
    QTest::newRow("C1 control sequence introducer") << QByteArray("123|08000|\\u009b2J|0000|")
                                                    << QStringList{QStringLiteral("\\u009b2J")};
}

void tst_CliExec::controlCharactersShownEscaped()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, shown);
    SimulatedFault fault;
    fault.kind = SimulatedFault::RawBody;
    // Joined as text, not built with QJsonObject, which would escape the backslashes again and
    // send harmless letters in place of the control characters.
    fault.body = "{\"Code\":\"ConsultarSAT\",\"Payload\":\"" + payload + "\"}";
    m_sim->setFault(QStringLiteral("ConsultarSAT"), fault);

    const Run r = run({QStringLiteral("exec"), QStringLiteral("--explain"), QStringLiteral("{\"Code\":\"ConsultarSAT\"}")});
    QCOMPARE(r.status, 0);
    const QString all = r.lines().join(QLatin1Char('\n'));
    // More than one line means the explanation was printed too, so the loop below examines both
    // forms of the answer.
    QVERIFY(r.lines().size() > 1);
    for (const QString &line : r.lines()) {
        for (const QChar c : line) {
            const ushort u = c.unicode();
            // The ranges are C0 without tab, then DEL and C1: 0x1b falls in the first and 0x9b in
            // the second. Newlines do not get here, as the output is already split into lines.
            QVERIFY2(!((u < 0x20 && u != '\t') || (u >= 0x7f && u <= 0x9f)),
                     qPrintable(QStringLiteral("control character %1 in the output").arg(u, 0, 16)));
        }
    }
    for (const QString &escape : shown)
        QVERIFY2(all.contains(escape), qPrintable(all));
}

// Output that cannot be written ends the run with status 2 and a message,
// never with the status of results nobody saw.
void tst_CliExec::standardOutputFailures_data()
{
    QTest::addColumn<QString>("stdoutTo");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("sent");
    // a full device fails at the first result; without standard output at all nothing is sent
    QTest::newRow("full device") << QStringLiteral("/dev/full") << QString::fromLocal8Bit(std::strerror(ENOSPC)) << 1;
    QTest::newRow("closed") << QStringLiteral("closed") << QString::fromLocal8Bit(std::strerror(EBADF)) << 0;
}

void tst_CliExec::standardOutputFailures()
{
    QFETCH(QString, stdoutTo);
    QFETCH(QString, reason);
    QFETCH(int, sent);
    const QString consultar = QStringLiteral("{\"Code\":\"ConsultarSAT\"}");
    // Two requests, so that stopping can be told from carrying on: a tool that ignored the failed
    // write would leave two requests at the simulator, not one.
    const Run r = run({QStringLiteral("exec"), consultar, consultar}, stdoutTo);
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.contains(QLatin1String("cannot write to standard output")) && r.err.contains(reason),
             qPrintable(r.err));
    // the run stopped at the first result that could not be written
    QCOMPARE(m_sim->received().size(), sent);
}

// Lines of standard input go out one by one as they come: the first is
// answered while the second has not been written yet.
void tst_CliExec::standardInputSentAsItComes()
{
    QProcess p;
    m_cli.start(p, {QStringLiteral("exec"), QStringLiteral("{\"Code\":\"EnviarStatusAC\"}"), QStringLiteral("-")});
    QVERIFY(p.waitForStarted());
    // The empty line is skipped: it gives neither a result nor an error and uses up no session
    // number. The write channel stays open, so a tool that waited for the end of input would get
    // stuck here.
    p.write("{\"Code\":\"ConsultarSAT\"}\n\n");
    QByteArray out;
    // Two newlines mean two results, one for the argument and one for the first input line.
    // qWaitFor() keeps processing events while it waits, which a blocking QProcess wait would not
    // do for the other objects of this thread.
    QVERIFY(QTest::qWaitFor([&] { out += p.readAllStandardOutput(); return out.count('\n') >= 2; }, 30000));
    QCOMPARE(m_sim->received().size(), 2);
    p.write("{\"Code\":\"ConsultarStatusOperacionalORV\",\"CodAtivacao\":\"12345678\"}\n");
    p.closeWriteChannel();
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000));
    // The wait above reads nothing; QProcess has buffered what arrived meanwhile, and it is added
    // to the earlier output before the lines are counted.
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitCode(), 0);
    const QList<QByteArray> lines = out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(1).startsWith("completed {\"Code\":\"ConsultarSAT\""));
    QVERIFY(lines.at(2).startsWith("completed {\"Code\":\"ConsultarStatusOperacionalORV\""));
    // Sessions run 2, 3, 4 over the argument and the two input lines, so arguments and standard
    // input share one sequence.
    QCOMPARE(m_sim->received().at(2).json.value(QStringLiteral("NumSessao")).toInt(), 4);
}

// A line that is no request stops the run there: what came before it was
// sent and answered, it and what follows are not sent, status 2.
void tst_CliExec::badStandardInputLineStopsThere()
{
    QProcess p;
    m_cli.start(p, {QStringLiteral("exec"), QStringLiteral("-")});
    QVERIFY(p.waitForStarted());
    // Three lines in one write: a good request, an object without Code, and another good one. The
    // tool may have all of them at hand and must still stop at the second.
    p.write("{\"Code\":\"ConsultarSAT\"}\n{\"CodAtivacao\":\"87654321\"}\n{\"Code\":\"ConsultarSAT\"}\n");
    p.closeWriteChannel();
    QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000));
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains(QLatin1String("standard input line 2")), qPrintable(err));
    // The message names the line by number and does not repeat it, because a request can hold an
    // activation code.
    QVERIFY(!err.contains(QLatin1String("87654321")));
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).count(QLatin1String("completed ")), 1);
    QCOMPARE(m_sim->received().size(), 1);
}

// A QCoreApplication is enough: QProcess needs its event loop, but nothing here needs a display.
QTEST_GUILESS_MAIN(tst_CliExec)
#include "tst_cliexec.moc"
