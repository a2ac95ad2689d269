#include "commands.h"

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

namespace {

struct Result
{
    bool completed = false;
    QJsonObject object;
    int session = 0;
};

QString line(const Result &r)
{
    return (r.completed ? QStringLiteral("completed ") : QStringLiteral("error "))
           + QString::fromUtf8(QJsonDocument(r.object).toJson(QJsonDocument::Compact));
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

    // "-" stands for the lines of standard input, so that a request carrying an
    // activation code need not appear on a command line, where others can read it.
    QList<QByteArray> texts;
    bool stdinTaken = false;
    for (const QString &arg : qAsConst(args)) {
        if (arg != QLatin1String("-")) {
            texts << arg.toUtf8();
            continue;
        }
        if (stdinTaken) {
            err << "orv-tools-cli exec: \"-\" may be given once\n";
            return 2;
        }
        stdinTaken = true;
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            err << "orv-tools-cli exec: cannot read standard input\n";
            return 2;
        }
        for (const QByteArray &line : in.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                texts << line;
        }
    }
    if (texts.isEmpty()) {
        err << "orv-tools-cli exec: standard input held no request\n";
        return 2;
    }

    // Every request is checked before the first one is sent. A rejected one is
    // named by its position only: its text may hold an activation code.
    QList<QJsonObject> requests;
    for (int i = 0; i < texts.size(); ++i) {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(texts.at(i), &parseError);
        if (!doc.isObject() || !doc.object().value(QStringLiteral("Code")).isString()) {
            err << "orv-tools-cli exec: request " << (i + 1) << " is not a JSON object with a string \"Code\"";
            if (parseError.error != QJsonParseError::NoError)
                err << " (" << parseError.errorString() << " at character " << parseError.offset << ')';
            err << '\n';
            return 2;
        }
        requests << doc.object();
    }

    HttpsClient client(config.clientOptions());
    const DecoderContext context = DecoderContext::fromOptions(config.clientOptions(), client.identityProblem());
    QHash<int, QString> codes; // by session: a built result does not name its command
    // The explanation for people, under the result line it belongs to.
    auto printExplanation = [&](const Result &r) {
        if (!explain)
            return;
        const QString text = AnswerDecoder::decode(codes.value(r.session), r.object, context).toText();
        for (const QString &l : text.split(QLatin1Char('\n')))
            out << "    " << l << '\n';
        out.flush();
    };
    QList<Result> inbox;
    QEventLoop loop;
    auto receive = [&](bool completed, const QJsonObject &object) {
        inbox.append(Result{completed, object, client.resultSession()});
        loop.quit();
    };
    QObject::connect(&client, &HttpsClient::completed, &loop,
                     [&](const QJsonObject &o) { receive(true, o); });
    QObject::connect(&client, &HttpsClient::error, &loop,
                     [&](const QJsonObject &o) { receive(false, o); });

    auto printLate = [&](const Result &r) {
        if (lateMs >= 0) {
            out << line(r) << " (session " << r.session << ")\n";
            out.flush();
            printExplanation(r);
        }
    };

    bool allCompleted = true;
    for (const QJsonObject &request : qAsConst(requests)) {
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
                    out.flush();
                    printExplanation(r);
                } else {
                    printLate(r);
                }
            }
            if (!answered)
                loop.exec();
        }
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
    }
    return allCompleted ? 0 : 1;
}
