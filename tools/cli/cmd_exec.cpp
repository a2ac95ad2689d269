#include "commandline.h"
#include "commands.h"
#include "standardoutput.h"
#include "terminaltext.h"

#include "config/configuration.h"
#include "client/httpsclient.h"
#include "decoder/answerdecoder.h"

#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

const char kUsage[] = "usage: orv-tools-cli exec [--late MS] [--explain] JSON|- [JSON ...]\n";

struct ExecOptions
{
    int lateMs = -1; // -1: no listening after the last result
    bool explain = false;
    QList<QJsonObject> requests;
    int stdinAt = -1; // where "-" stands among the requests, or -1
};

struct Result
{
    bool completed = false;
    QJsonObject object;
    int session = 0;
    QJsonObject details; // what came over the wire, for the explanation's raw part
};

// The request in text, or an empty object and why it is no request.
QJsonObject parseRequest(const QByteArray &text, QString *problem)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &parseError);
    if (doc.isObject() && doc.object().value(QStringLiteral("Code")).isString())
        return doc.object();
    *problem = QStringLiteral(" is not a JSON object with a string \"Code\"");
    if (parseError.error != QJsonParseError::NoError)
        *problem += QStringLiteral(" (%1 at character %2)").arg(parseError.errorString()).arg(parseError.offset);
    return QJsonObject();
}

// JSON escapes C0 controls itself; C1 controls pass through it, and are shown escaped.
QString line(const Result &r)
{
    return (r.completed ? QStringLiteral("completed ") : QStringLiteral("error "))
           + TerminalText::escaped(QString::fromUtf8(QJsonDocument(r.object).toJson(QJsonDocument::Compact)));
}

// The options, then the requests. Options come before the first request:
// what follows it is a request, whatever it begins with.
std::optional<int> parseOptions(const QStringList &args, ExecOptions *options)
{
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    parser.setApplicationDescription(QStringLiteral(
        "Sends each request (a JSON object with a string \"Code\") one after another and prints\n"
        "one line per request: \"completed <result>\" or \"error <result>\". A JSON of \"-\" reads\n"
        "the requests from standard input, one per line."));
    const QCommandLineOption late(QStringLiteral("late"),
                                  QStringLiteral("Keep listening MS milliseconds after the last result."),
                                  QStringLiteral("MS"));
    const QCommandLineOption explain(QStringLiteral("explain"),
                                     QStringLiteral("Under each result line, the result explained."));
    parser.addOptions({CommandLine::helpOption(), late, explain});
    parser.addPositionalArgument(QStringLiteral("JSON"), QStringLiteral("A request, or - for standard input."),
                                 QStringLiteral("JSON|- [JSON ...]"));
    if (const std::optional<int> status = CommandLine::parse(parser, QStringLiteral("exec"), args, kUsage))
        return status;

    options->explain = parser.isSet(explain);
    if (parser.isSet(late)) {
        bool ok = false;
        options->lateMs = parser.value(late).toInt(&ok);
        if (!ok || options->lateMs < 0) {
            err << "orv-tools-cli exec: --late needs a number of milliseconds\n";
            return 2;
        }
    }
    const QStringList requests = parser.positionalArguments();
    if (requests.isEmpty()) {
        err << "orv-tools-cli exec: give at least one request, for example '{\"Code\":\"ConsultarSAT\"}'\n";
        return 2;
    }

    // Requests on the command line are all checked before the first is sent.
    // A rejected one is named by its position only: its text may hold an
    // activation code. "-" stands for the lines of standard input, so that a
    // request carrying an activation code need not appear on a command line,
    // where others can read it; those are read and sent one at a time.
    for (const QString &arg : requests) {
        if (arg == QLatin1String("-")) {
            if (options->stdinAt >= 0) {
                err << "orv-tools-cli exec: \"-\" may be given once\n";
                return 2;
            }
            options->stdinAt = options->requests.size();
            continue;
        }
        QString problem;
        options->requests << parseRequest(arg.toUtf8(), &problem);
        if (!problem.isEmpty()) {
            err << "orv-tools-cli exec: request " << options->requests.size() << problem << '\n';
            return 2;
        }
    }
    return std::nullopt;
}

// One run of exec: sends each request after the previous one's result and
// prints the results as they come.
class Exec
{
public:
    Exec(const Configuration &config, const ExecOptions &options)
        : m_options(options)
        , m_client(config.clientOptions())
        , m_context(DecoderContext::fromOptions(config.clientOptions(), m_client.identityProblem()))
    {
        QObject::connect(&m_client, &HttpsClient::completed, &m_loop,
                         [this](const QJsonObject &o) { receive(true, o); });
        QObject::connect(&m_client, &HttpsClient::error, &m_loop,
                         [this](const QJsonObject &o) { receive(false, o); });
    }

    int run()
    {
        int sent = 0;
        for (int i = 0; i <= m_options.requests.size(); ++i) {
            if (i == m_options.stdinAt) {
                if (const std::optional<int> status = sendStandardInput(&sent))
                    return *status;
            }
            if (!written())
                return 2;
            if (i < m_options.requests.size()) {
                send(m_options.requests.at(i));
                ++sent;
            }
        }
        if (!written())
            return 2;
        if (sent == 0) {
            m_err << "orv-tools-cli exec: standard input held no request\n";
            return 2;
        }
        if (m_options.lateMs >= 0) {
            listenForLateResults();
            if (!written())
                return 2;
        }
        return m_allCompleted ? 0 : 1;
    }

private:
    void receive(bool completed, const QJsonObject &object)
    {
        const int session = m_client.resultSession();
        m_inbox.append(Result{completed, object, session, m_client.resultDetails(session)});
        m_loop.quit();
    }

    // Results that cannot be written are results nobody sees: the run stops
    // there, before sending anything more, with status 2.
    bool written()
    {
        if (m_outputProblem.isEmpty() && !StandardOutput::flush(m_out, &m_outputProblem))
            m_err << "orv-tools-cli exec: cannot write to standard output: " << m_outputProblem << '\n';
        return m_outputProblem.isEmpty();
    }

    // The explanation for people, under the result line it belongs to.
    void printExplanation(const Result &r)
    {
        if (!m_options.explain)
            return;
        DecoderContext withDetails = m_context;
        withDetails.setDetails(r.details);
        const DecodedAnswer answer = AnswerDecoder::decode(m_codes.value(r.session), r.object, withDetails);
        QString text = answer.toText();
        // What answered, as it came, where that is more than the result line shows.
        if (!answer.exchange.isEmpty() && answer.verdict != VerdictLevel::Ok)
            text += QStringLiteral("\nResposta bruta:\n") + answer.rawText();
        for (const QString &l : text.split(QLatin1Char('\n')))
            m_out << "    " << TerminalText::escaped(l) << '\n';
        written();
    }

    void printLate(const Result &r)
    {
        if (m_options.lateMs < 0)
            return;
        m_out << line(r) << " (session " << r.session << ")\n";
        written();
        printExplanation(r);
    }

    // Sends one request and waits for its result; results of earlier
    // requests that come meanwhile are late ones.
    void send(const QJsonObject &request)
    {
        const int session = m_client.executeFunction(request);
        m_codes.insert(session, request.value(QStringLiteral("Code")).toString());
        bool answered = false;
        while (!answered) {
            while (!m_inbox.isEmpty()) {
                const Result r = m_inbox.takeFirst();
                if (r.session == session && !answered) {
                    answered = true;
                    m_allCompleted = m_allCompleted && r.completed;
                    m_out << line(r) << '\n';
                    written();
                    printExplanation(r);
                } else {
                    printLate(r);
                }
            }
            if (!answered)
                m_loop.exec();
        }
    }

    // One line at a time, each sent after the previous one's result: memory
    // stays flat however many lines come. Status 2 for a line that is no request.
    std::optional<int> sendStandardInput(int *sent)
    {
        char *text = nullptr;
        size_t capacity = 0;
        int lineNumber = 0;
        ssize_t length = 0;
        std::optional<int> status;
        while ((length = ::getline(&text, &capacity, stdin)) >= 0) {
            ++lineNumber;
            const QByteArray bytes = QByteArray::fromRawData(text, int(length));
            if (bytes.trimmed().isEmpty())
                continue;
            QString problem;
            const QJsonObject request = parseRequest(bytes, &problem);
            if (!problem.isEmpty()) {
                m_err << "orv-tools-cli exec: standard input line " << lineNumber << problem
                      << "; it and what follows it were not sent\n";
                status = 2;
                break;
            }
            send(request);
            ++*sent;
            if (!written())
                break;
        }
        std::free(text);
        return status;
    }

    void listenForLateResults()
    {
        bool over = false;
        QTimer::singleShot(m_options.lateMs, &m_loop, [&] {
            over = true;
            m_loop.quit();
        });
        for (;;) {
            while (!m_inbox.isEmpty())
                printLate(m_inbox.takeFirst());
            if (over)
                break;
            m_loop.exec();
        }
    }

    const ExecOptions &m_options;
    QTextStream m_out{stdout};
    QTextStream m_err{stderr};
    QString m_outputProblem;
    QEventLoop m_loop;
    HttpsClient m_client;
    const DecoderContext m_context;
    QHash<int, QString> m_codes; // by session: a built result does not name its command
    QList<Result> m_inbox;
    bool m_allCompleted = true;
};

} // namespace

int runExec(const Configuration &config, const QStringList &args)
{
    ExecOptions options;
    if (const std::optional<int> status = parseOptions(args, &options))
        return *status;
    return Exec(config, options).run();
}
