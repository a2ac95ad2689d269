/*
 * Runs a chosen list of self-test items one at a time through HttpsClient and writes a report as
 * text, JSON or Prometheus metrics. The arguments are checked first, then the configuration, and
 * only then is the client created. Signals from the client pass each result to the SelfTestRun,
 * which decodes it and keeps the outcome, while a local event loop waits for the item in progress.
 * The finished run is rendered and written before the exit status is worked out from its lines.
 */
#include "commandline.h"
#include "commands.h"
#include "standardoutput.h"
#include "terminaltext.h"

#include "client/httpsclient.h"
#include "config/configuration.h"
#include "decoder/answerdecoder.h"
#include "selftest/selftestdefinition.h"
#include "selftest/selftestoutcome.h"
#include "selftest/selftestreport.h"
#include "selftest/selftestrun.h"
#include "settings/cipherkey.h"
#include "settings/register.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: orv-tools-cli selftest [--all | --only CODE[,CODE...]] [--format text|json|prometheus]\n"
    "                              [--output FILE]\n";

// The defaults hold for a command line without options. An empty output stands for standard
// output.
struct Options
{
    QStringList codes = SelfTestDefinition::readOnlyCodes();
    SelfTestReport::Format format = SelfTestReport::Format::Text;
    QString output;
};

// A usage error: the message, then the usage.
int usageError(const QString &message)
{
    QTextStream(stderr) << "orv-tools-cli selftest: " << message << '\n' << kUsage;
    return 2;
}

// Returns nothing when the run may go on, or the exit status to end with. Fields of options keep
// their defaults where no option was given.
std::optional<int> parse(const QStringList &args, Options *options)
{
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs the interface self-test through the same client as the program, one item at a time,\n"
        "and writes its report. By default the items that change nothing on the module."));
    const QCommandLineOption all(QStringLiteral("all"), QStringLiteral("The self-test page's 19 items, in its select-all order."));
    const QCommandLineOption only(QStringLiteral("only"), QStringLiteral("These items, comma-separated, in this order."),
                                  QStringLiteral("CODES"));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("text (for people, the default), json (the report) or prometheus."),
                                    QStringLiteral("F"));
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("Write there instead of standard output, whole or not at all."),
                                    QStringLiteral("FILE"));
    parser.addOptions({CommandLine::helpOption(), all, only, format, output});
    if (const std::optional<int> status = CommandLine::parse(parser, QStringLiteral("selftest"), args, kUsage))
        return status;
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unknown argument ") + parser.positionalArguments().constFirst());

    // Counts each use: --all adds 1 and every --only adds 1, so "--only A --only B" gives 2 and is
    // refused, while "--only A,B" gives 1 and passes.
    if (int(parser.isSet(all)) + parser.values(only).size() > 1)
        return usageError(QStringLiteral("give --all or --only once"));
    if (parser.isSet(all))
        options->codes = SelfTestDefinition::selectAllOrder();
    if (parser.isSet(only)) {
        // Empty parts are dropped: "A,,B" gives A and B, and "," gives an empty list, refused
        // below. Order and duplicates are kept, and spaces are not trimmed.
        options->codes = parser.value(only).split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (options->codes.isEmpty()) {
            err << "orv-tools-cli selftest: --only needs at least one code\n";
            return 2;
        }
        for (const QString &code : qAsConst(options->codes)) {
            // Unknown codes must stop here, because configurationError uses the result of find()
            // without checking it for null.
            if (!SelfTestDefinition::find(code)) {
                err << "orv-tools-cli selftest: " << code << " is no self-test item; the items are:\n  "
                    << SelfTestDefinition::selectAllOrder().join(QLatin1Char(' ')) << " ConsultarStatusOperacional\n";
                return 2;
            }
        }
    }
    if (parser.isSet(format)) {
        const QString value = parser.value(format);
        if (value == QLatin1String("text")) {
            options->format = SelfTestReport::Format::Text;
        } else if (value == QLatin1String("json")) {
            options->format = SelfTestReport::Format::Json;
        } else if (value == QLatin1String("prometheus")) {
            options->format = SelfTestReport::Format::Prometheus;
        } else {
            err << "orv-tools-cli selftest: --format is text, json or prometheus, not " << value << '\n';
            return 2;
        }
    }
    if (parser.isSet(output)) {
        options->output = parser.value(output);
        // An empty name would later be taken as standard output, so it is refused here rather than
        // silently changing where the report goes.
        if (options->output.isEmpty()) {
            err << "orv-tools-cli selftest: --output needs a file name; leave it out to write to "
                   "standard output\n";
            return 2;
        }
    }
    return std::nullopt;
}

// What makes the run meaningless: nothing configured, or no identity for the driver.
QString configurationError(const Configuration &config, const QStringList &codes)
{
    // A path was located but no configuration came from it: the first recorded problem is the
    // message, and the general sentence serves only when the list of problems is empty.
    if (config.sourcePath().isEmpty() && !config.locatedPath().isEmpty())
        return config.problems().value(0, QStringLiteral("configuration file %1 could not be used")
                                              .arg(config.locatedPath()));
    if (config.sourcePath().isEmpty())
        return QStringLiteral("no configuration file was found (set ORV_TOOLS_CONFIG or "
                              "create /etc/orv-tools/orv-tools.ini)");
    // Becomes true as soon as one chosen item is not a probe. A run made up of probes alone needs
    // no client identity and passes the check below without one.
    bool driverItems = false;
    for (const QString &code : codes)
        driverItems = driverItems || !SelfTestDefinition::find(code)->probe;
    const ClientIdentity identity = config.clientOptions().identity;
    if (driverItems && (identity.certificateFile.isEmpty() || identity.privateKeyFile.isEmpty()))
        return QStringLiteral("%1 names no client identity ([identity] certificate and private_key); "
                              "the driver admits no command without it")
            .arg(config.sourcePath());
    return QString();
}

// The status queries carry it; a report must not hold it even if a module
// echoed it. Reading never makes a key file.
// The code, and why the store could not give it when it could not: a
// refusal of the module is then explained by the store first.
QString storedActivationCode(const Configuration &config, QString *storeProblem)
{
    Register reg(CipherKey::resolve(config.cipherKeyState(), config.cipherKey(), Register::settingsFolder()));
    *storeProblem = reg.problem();
    return reg.readActivationCode();
}

// Every metrics file says which release wrote it and whether the
// configuration let the run start, so that a desk tells a broken
// configuration from a store that stopped reporting.
QByteArray runMetrics(bool configOk)
{
    QByteArray text("# HELP orv_selftest_config_ok 1 when the configuration let the self-test run, "
                    "0 when a configuration error stopped it.\n"
                    "# TYPE orv_selftest_config_ok gauge\n");
    text.append(configOk ? "orv_selftest_config_ok 1\n" : "orv_selftest_config_ok 0\n");
    // The value is always 1; the information is in the version label. ORV_VERSION has to be a
    // string literal, since it is joined to its neighbours at compile time.
    text.append("# HELP orv_tools_build_info The ORV-Tools release that wrote these metrics.\n"
                "# TYPE orv_tools_build_info gauge\n"
                "orv_tools_build_info{version=\"" ORV_VERSION "\"} 1\n");
    return text;
}

// The end time of the last run that did happen, from the metrics file being
// replaced, so that its age keeps growing while configuration errors stop
// the runs.
QByteArray previousLastRun(const QString &path)
{
    const QByteArray name = QByteArrayLiteral("orv_selftest_last_run_timestamp_seconds");
    QFile file(path);
    // Without a readable earlier file there is no time to carry over, and the new metrics simply
    // lack it.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray kept;
    // A metrics file is a few KB; a line or a file far longer is not ours.
    for (int lines = 0; lines < 10000 && !file.atEnd(); ++lines) {
        // A line longer than the limit comes back cut, without its newline, and ends the reading
        // below. So does a last line that was never finished; what was kept before it is still
        // returned.
        const QByteArray line = file.readLine(4096);
        if (!line.endsWith('\n'))
            break;
        for (const char *prefix : {"", "# HELP ", "# TYPE "}) {
            // The space after the name makes it match whole:
            // "orv_selftest_last_run_timestamp_seconds 17" is kept, while a longer name that
            // begins the same way is not.
            if (line.startsWith(QByteArray(prefix).append(name).append(' '))) {
                kept.append(line);
                break;
            }
        }
    }
    return kept;
}

} // namespace

// Returns 0 when every item was answered and none failed, 1 when some item was not, and 2 when the
// arguments or the configuration stopped the run or the report could not be written.
int runSelfTest(const Configuration &config, const QStringList &args)
{
    QTextStream err(stderr);
    Options options;
    if (const std::optional<int> status = parse(args, &options))
        return *status;
    const QString problem = configurationError(config, options.codes);
    if (!problem.isEmpty()) {
        err << "orv-tools-cli selftest: configuration error: " << problem << '\n';
        // Only a metrics file is still written when the configuration stops the run; the other
        // formats leave an existing output file untouched.
        if (options.format == SelfTestReport::Format::Prometheus && !options.output.isEmpty()) {
            QString error;
            // Has to be read before the write below, which replaces the same file.
            QByteArray metrics = previousLastRun(options.output);
            metrics.append(runMetrics(false));
            if (!SelfTestReport::write(options.output, metrics, options.format, &error))
                err << "orv-tools-cli selftest: cannot write " << error << '\n';
        }
        return 2;
    }

    QString storeProblem;
    const QString activationCode = storedActivationCode(config, &storeProblem);
    // Progress lines appear only when standard error is a terminal; sent to a file or a pipe, it
    // gets just the error messages.
    const bool showProgress = isatty(fileno(stderr));
    HttpsClient client(config.clientOptions());
    // Each item's outcome decoded as the pages decode it, with what the
    // configuration and the client know (ports, servers, identity problems).
    DecoderContext context = DecoderContext::fromOptions(config.clientOptions(), client.identityProblem());
    context.storeProblem = storeProblem;
    SelfTestRun run([context](const QString &code, const QJsonObject &result, const QJsonObject &details) {
        // A fresh copy for each item, so that the details of one exchange cannot show up in the
        // explanation of the next.
        DecoderContext withDetails = context;
        if (!details.isEmpty())
            withDetails.setDetails(details);
        QJsonObject outcome = AnswerDecoder::decode(code, result, withDetails).toJson();
        outcome.insert(QStringLiteral("raw"), result);
        return outcome;
    });
    // Also the context object of the connections below. Declared after client and run, it is
    // destroyed before them, which cuts the connections whose lambdas refer to these locals.
    QEventLoop loop;

    auto progress = [&](int index) {
        if (!showProgress)
            return;
        const SelfTestLine &line = run.line(index);
        // The index counts from 0 and is shown from 1, so index 0 of 19 items prints as [1/19]. A
        // duration of 1234 ms prints as 1.2 s.
        err << '[' << (index + 1) << '/' << run.size() << "] " << line.code << ": "
            << line.mark << " (" << QString::number(line.durationMs / 1000.0, 'f', 1) << " s) "
            << SelfTestOutcome::summary(line.outcome) << '\n';
        err.flush();
    };
    auto receive = [&](SelfTestRun::Signal signal, const QJsonObject &result) {
        const int session = client.resultSession();
        const int index = run.accept(session, signal, result, client.resultDetails(session));
        // A negative index means that the result settled no item: nothing is shown and the loop
        // goes on waiting.
        if (index >= 0) {
            progress(index);
            loop.quit();
        }
    };
    QObject::connect(&client, &HttpsClient::completed, &loop,
                     [&](const QJsonObject &result) { receive(SelfTestRun::Signal::Completed, result); });
    QObject::connect(&client, &HttpsClient::error, &loop,
                     [&](const QJsonObject &result) { receive(SelfTestRun::Signal::Error, result); });

    run.start(options.codes);
    for (QString code = run.next(); !code.isEmpty(); code = run.next()) {
        // The result may be signalled before executeFunction has returned its session. The item is
        // then settled by sent(), which gives its index, and the wait below is skipped because
        // nothing is outstanding; entering the loop regardless could wait for a signal that has
        // already passed.
        const int answered = run.sent(client.executeFunction(SelfTestDefinition::request(code, activationCode)));
        if (answered >= 0)
            progress(answered);
        // Every request ends: its answer or its time limit.
        while (run.outstanding() >= 0)
            loop.exec();
    }

    SelfTestReportInfo info;
    info.program = QStringLiteral("orv-tools-cli");
    info.version = QStringLiteral(ORV_VERSION);
    info.configFile = config.sourcePath();
    // The values the report must not hold, even where an answer repeats them.
    info.secrets = QStringList{QString::fromUtf8(config.clientOptions().identity.passphrase), activationCode};
    QByteArray data = SelfTestReport::render(SelfTestReport::build(run, info), options.format);
    if (options.format == SelfTestReport::Format::Prometheus)
        data += runMetrics(true);
    // The text report quotes the module's answers; JSON and metrics escape them already.
    if (options.format == SelfTestReport::Format::Text)
        data = TerminalText::escaped(QString::fromUtf8(data)).toUtf8();

    if (options.output.isEmpty()) {
        QString reason;
        if (!StandardOutput::write(data, &reason)) {
            err << "orv-tools-cli selftest: cannot write to standard output: " << reason << '\n';
            return 2;
        }
    } else {
        QString error;
        if (!SelfTestReport::write(options.output, data, options.format, &error)) {
            err << "orv-tools-cli selftest: cannot write " << error << '\n';
            return 2;
        }
    }
    // By now the report has been written, so status 1 still comes with a full report. An item left
    // without an answer counts the same as a failed one.
    for (const SelfTestLine &line : run.lines()) {
        if (line.state != SelfTestLine::State::Answered || SelfTestDefinition::failed(line.ok, line.outcome))
            return 1;
    }
    return 0;
}
