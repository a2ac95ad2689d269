#include "commands.h"
#include "standardoutput.h"
#include "terminaltext.h"

#include "config/configuration.h"
#include "client/httpsclient.h"
#include "decoder/answerdecoder.h"

#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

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

} // namespace

int runExec(const Configuration &config, const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = arguments;

    int lateMs = -1;
    bool explain = false;
    while (!args.isEmpty() && (args.first() == QLatin1String("--late") || args.first() == QLatin1String("--explain"))) {
        if (args.takeFirst() == QLatin1String("--explain")) {
            explain = true;
            continue;
        }
        bool ok = false;
        lateMs = args.isEmpty() ? -1 : args.takeFirst().toInt(&ok);
        if (!ok || lateMs < 0) {
            err << "orv-tools-cli exec: --late needs a number of milliseconds\n";
            return 2;
        }
    }
    if (args.isEmpty()) {
        err << "orv-tools-cli exec: give at least one request, for example '{\"Code\":\"ConsultarSAT\"}'\n";
        return 2;
    }

    // Requests on the command line are all checked before the first is sent.
    // A rejected one is named by its position only: its text may hold an
    // activation code. "-" stands for the lines of standard input, so that a
    // request carrying an activation code need not appear on a command line,
    // where others can read it; those are read and sent one at a time.
    QList<QJsonObject> requests;
    int stdinAt = -1;
    for (const QString &arg : qAsConst(args)) {
        if (arg == QLatin1String("-")) {
            if (stdinAt >= 0) {
                err << "orv-tools-cli exec: \"-\" may be given once\n";
                return 2;
            }
            stdinAt = requests.size();
            continue;
        }
        QString problem;
        requests << parseRequest(arg.toUtf8(), &problem);
        if (!problem.isEmpty()) {
            err << "orv-tools-cli exec: request " << requests.size() << problem << '\n';
            return 2;
        }
    }

    // Results that cannot be written are results nobody sees: the run stops
    // there, before sending anything more, with status 2.
    QString outputProblem;
    auto written = [&] {
        if (outputProblem.isEmpty() && !StandardOutput::flush(out, &outputProblem))
            err << "orv-tools-cli exec: cannot write to standard output: " << outputProblem << '\n';
        return outputProblem.isEmpty();
    };

    HttpsClient client(config.clientOptions());
    const DecoderContext context = DecoderContext::fromOptions(config.clientOptions(), client.identityProblem());
    QHash<int, QString> codes; // by session: a built result does not name its command
    // The explanation for people, under the result line it belongs to.
    auto printExplanation = [&](const Result &r) {
        if (!explain)
            return;
        DecoderContext withDetails = context;
        withDetails.setDetails(r.details);
        const DecodedAnswer answer = AnswerDecoder::decode(codes.value(r.session), r.object, withDetails);
        QString text = answer.toText();
        // What answered, as it came, where that is more than the result line shows.
        if (!answer.exchange.isEmpty() && answer.verdict != VerdictLevel::Ok)
            text += QStringLiteral("\nResposta bruta:\n") + answer.rawText();
        for (const QString &l : text.split(QLatin1Char('\n')))
            out << "    " << TerminalText::escaped(l) << '\n';
        written();
    };
    QList<Result> inbox;
    QEventLoop loop;
    auto receive = [&](bool completed, const QJsonObject &object) {
        inbox.append(Result{completed, object, client.resultSession(), client.resultDetails(client.resultSession())});
        loop.quit();
    };
    QObject::connect(&client, &HttpsClient::completed, &loop,
                     [&](const QJsonObject &o) { receive(true, o); });
    QObject::connect(&client, &HttpsClient::error, &loop,
                     [&](const QJsonObject &o) { receive(false, o); });

    auto printLate = [&](const Result &r) {
        if (lateMs >= 0) {
            out << line(r) << " (session " << r.session << ")\n";
            written();
            printExplanation(r);
        }
    };

    bool allCompleted = true;
    auto send = [&](const QJsonObject &request) {
        const int session = client.executeFunction(request);
        codes.insert(session, request.value(QStringLiteral("Code")).toString());
        bool answered = false;
        while (!answered) {
            while (!inbox.isEmpty()) {
                const Result r = inbox.takeFirst();
                if (r.session == session && !answered) {
                    answered = true;
                    allCompleted = allCompleted && r.completed;
                    out << line(r) << '\n';
                    written();
                    printExplanation(r);
                } else {
                    printLate(r);
                }
            }
            if (!answered)
                loop.exec();
        }
    };

    int sent = 0;
    for (int i = 0; i <= requests.size(); ++i) {
        if (i == stdinAt) {
            // One line at a time, each sent after the previous one's result:
            // memory stays flat however many lines come.
            char *text = nullptr;
            size_t capacity = 0;
            int lineNumber = 0;
            ssize_t length = 0;
            while ((length = ::getline(&text, &capacity, stdin)) >= 0) {
                ++lineNumber;
                const QByteArray bytes = QByteArray::fromRawData(text, int(length));
                if (bytes.trimmed().isEmpty())
                    continue;
                QString problem;
                const QJsonObject request = parseRequest(bytes, &problem);
                if (!problem.isEmpty()) {
                    std::free(text);
                    err << "orv-tools-cli exec: standard input line " << lineNumber << problem
                        << "; it and what follows it were not sent\n";
                    return 2;
                }
                send(request);
                ++sent;
                if (!written())
                    break;
            }
            std::free(text);
        }
        if (!written())
            return 2;
        if (i < requests.size()) {
            send(requests.at(i));
            ++sent;
        }
    }
    if (!written())
        return 2;
    if (sent == 0) {
        err << "orv-tools-cli exec: standard input held no request\n";
        return 2;
    }

    if (lateMs >= 0) {
        bool over = false;
        QTimer::singleShot(lateMs, &loop, [&] { over = true; loop.quit(); });
        for (;;) {
            while (!inbox.isEmpty())
                printLate(inbox.takeFirst());
            if (over)
                break;
            loop.exec();
        }
        if (!written())
            return 2;
    }
    return allCompleted ? 0 : 1;
}
