/*
 * Turns the command line into settings for a DriverSimulator, runs it on the loopback address and
 * logs what it receives until a signal ends the event loop. parseOptions fills SimulatorOptions or
 * hands back an exit status, with parseFault turning each --fault text into a SimulatedFault. main
 * then prepares the signals, registers the faults, connects the logging and only then starts
 * listening, so the first request already meets its fault and gets its log line. The signal
 * handler and the event loop share nothing but the socket pair g_signalPipe.
 */
#include "driversimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Printed to stdout for --help and to stderr after a usage error. The options in parseOptions
// carry no descriptions of their own, so a new option or fault kind must be added to this text by
// hand.
const char kHelp[] =
    "Usage: orv-driver-sim [OPTIONS]\n"
    "\n"
    "A stand-in for the fiscal-module driver's HTTPS service. It listens on\n"
    "127.0.0.1 only, admits clients whose TLS certificate chains to the given CA,\n"
    "and answers each JSON POST to \"/\" like a fiscal module:\n"
    "{\"Code\": <the request's Code>, \"Payload\": \"<NumSessao>|<EEEEE>|<message>|...\"}.\n"
    "It prints \"listening on 127.0.0.1:PORT\" when ready, then one line per request\n"
    "received (the activation code and other secrets left out).\n"
    "\n"
    "Options:\n"
    "  --port N             TCP port (default 9015; 0 lets the system choose)\n"
    "  --identity-dir DIR   take server.pem, server.key and ca.pem from DIR\n"
    "                       (as scripts/make-identity makes them)\n"
    "  --cert FILE          server certificate (PEM)   } instead of --identity-dir,\n"
    "  --key FILE           its unencrypted key (PEM)  } all three together\n"
    "  --ca FILE            CA certificates that clients must chain to (PEM)\n"
    "  --fault CODE=KIND[:ARG][@DELAYMS]\n"
    "                       play a fault for requests whose \"Code\" is CODE (\"*\" or\n"
    "                       nothing: every request; a specific code wins). Repeatable.\n"
    "                       KIND is one of\n"
    "                         answer           the normal answer (use with @DELAYMS)\n"
    "                         status:NNN[:TEXT] HTTP status NNN with TEXT as text body\n"
    "                         body:NAME        status 200 with a raw body: html, array,\n"
    "                                          empty, zero (holds a zero byte), huge (5 MB)\n"
    "                         close            close the connection without an answer\n"
    "                         never            keep the connection open, never answer\n"
    "                         cut              send half of the answer, then close\n"
    "                       @DELAYMS waits that many milliseconds before acting.\n"
    "                       Examples: --fault ConsultarSAT=answer@5000\n"
    "                                 --fault ExtrairLogs=status:404:Nao encontrado\n"
    "  --verbose            also print request headers and handshake failures in detail\n"
    "  --help               show this text\n"
    "  --version            show the program's version\n"
    "\n"
    "Stops on SIGINT or SIGTERM.\n";

// The handler writes to [1] and the event loop reads from [0]. It is global because a signal
// handler receives no context pointer; both ends stay -1 until quitOnSignals makes the pair.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // Nothing else is safe in a signal handler; the event loop does the rest.
    const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
    Q_UNUSED(ignored)
}

// Looks up the raw body for "body:NAME". An unknown name, including the empty one from a bare
// "body", returns false and leaves *body as it was.
bool cannedBody(const QString &name, QByteArray *body)
{
    if (name == QLatin1String("html"))
        *body = QByteArrayLiteral("<html><body><h1>Servico indisponivel</h1></body></html>");
    else if (name == QLatin1String("array"))
        *body = QByteArrayLiteral("[{\"Code\":\"ConsultarSAT\"}]");
    else if (name == QLatin1String("empty"))
        *body = QByteArray();
    else if (name == QLatin1String("zero")) {
        // The array length is used instead of a C string length, which would stop at the zero byte
        // in the middle; the "- 1" drops only the closing terminator.
        static const char zero[] = "{\"Code\":\"ConsultarSAT\",\0\"Payload\":\"\"}";
        *body = QByteArray(zero, sizeof(zero) - 1);
    }
    else if (name == QLatin1String("huge"))
        *body = QByteArray(5 * 1024 * 1024, 'x');
    else
        return false;
    return true;
}

// CODE=KIND[:ARG][@DELAYMS]
bool parseFault(QString spec, QString *code, SimulatedFault *fault, QString *error)
{
    // The first "=" ends the code, so a status text may hold further ones. An empty code, as in
    // "=close", comes out the same as "*": it stands for every request.
    const int equals = spec.indexOf(QLatin1Char('='));
    if (equals < 0) {
        *error = QStringLiteral("a fault is CODE=KIND[:ARG][@DELAYMS]");
        return false;
    }
    *code = spec.left(equals);
    if (*code == QLatin1String("*"))
        code->clear();
    spec = spec.mid(equals + 1);

    *fault = SimulatedFault();
    // The delay is cut off before the kind is looked at, or "answer@5000" would be taken for an
    // unknown kind. The last "@" counts, so a status text that itself holds "@" needs a delay
    // behind it: "status:500:a@b@0" gives the text "a@b".
    const int at = spec.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        bool ok = false;
        fault->delayMs = spec.mid(at + 1).toInt(&ok);
        if (!ok || fault->delayMs < 0) {
            *error = QStringLiteral("the delay after \"@\" must be a number of milliseconds");
            return false;
        }
        spec.truncate(at);
    }
    // Splits at the first colon only, so the argument may hold more of them. "status:404:Nao
    // encontrado" gives the kind "status" and the argument "404:Nao encontrado", which the status
    // branch splits again into 404 and the text.
    const int colon = spec.indexOf(QLatin1Char(':'));
    const QString kind = colon < 0 ? spec : spec.left(colon);
    const QString arg = colon < 0 ? QString() : spec.mid(colon + 1);

    // Kinds that take no argument insist on an empty one, so "close:now" falls through to the
    // unknown-kind error instead of having its argument ignored.
    if (kind == QLatin1String("answer") && arg.isEmpty()) {
        fault->kind = SimulatedFault::None;
    } else if (kind == QLatin1String("status")) {
        fault->kind = SimulatedFault::HttpStatus;
        const int sep = arg.indexOf(QLatin1Char(':'));
        bool ok = false;
        fault->httpStatus = arg.left(sep < 0 ? arg.size() : sep).toInt(&ok);
        if (!ok || fault->httpStatus < 100 || fault->httpStatus > 599) {
            *error = QStringLiteral("status needs an HTTP status between 100 and 599");
            return false;
        }
        // "status:404" gets the default text, while "status:404:" has a separator with nothing
        // behind it and so gets an empty body.
        fault->body = sep < 0 ? QByteArrayLiteral("Simulated failure") : arg.mid(sep + 1).toUtf8();
    } else if (kind == QLatin1String("body")) {
        fault->kind = SimulatedFault::RawBody;
        if (!cannedBody(arg, &fault->body)) {
            *error = QStringLiteral("body needs one of html, array, empty, zero, huge");
            return false;
        }
    } else if (kind == QLatin1String("close") && arg.isEmpty()) {
        fault->kind = SimulatedFault::CloseWithoutAnswer;
    } else if (kind == QLatin1String("never") && arg.isEmpty()) {
        fault->kind = SimulatedFault::NeverAnswer;
    } else if (kind == QLatin1String("cut") && arg.isEmpty()) {
        fault->kind = SimulatedFault::CloseMidBody;
    } else {
        *error = QStringLiteral("unknown fault kind \"%1\"").arg(spec);
        return false;
    }
    return true;
}

// Members whose value is a secret (activation codes, new codes, passwords):
// the log shows that they were sent, never what they held.
bool isSecret(const QString &key)
{
    // Matches parts of names in any letter case: "codigoDeAtivacao" is caught, while "Code" stays
    // visible because "codigo" does not occur in it. A new kind of secret member needs its own
    // word here.
    const QString k = key.toLower();
    return k.contains(QLatin1String("ativacao")) || k.contains(QLatin1String("codigo"))
           || k.contains(QLatin1String("senha")) || k.contains(QLatin1String("pass"));
}

// Builds the log line from method, target and the JSON without its secret members. The compact
// form escapes line breaks inside strings, so the JSON part stays on one line.
QString describe(const ReceivedRequest &request)
{
    QString line = QString::fromLatin1(request.method + ' ' + request.target) + QLatin1Char(' ');
    // An empty object can mean either that the client sent "{}" or that the body was no object at
    // all. Parsing the body again tells them apart, so "{}" is still shown as JSON.
    if (request.json.isEmpty() && !QJsonDocument::fromJson(request.body).isObject()) {
        // A body we cannot read field by field might hold anything: only its size.
        return line + QStringLiteral("(%1 bytes, not a JSON object)").arg(request.body.size());
    }
    QJsonObject shown = request.json;
    for (const QString &key : request.json.keys()) {
        if (isSecret(key))
            shown.remove(key);
    }
    return line + QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Compact));
}

// Returns 2 so that callers can write "return usage(...)"; failures while starting up end with 1
// in main instead.
int usage(const QString &message)
{
    QTextStream(stderr) << "orv-driver-sim: " << message << "\n\n" << kHelp;
    return 2;
}

// What parseOptions gathers for main. The initial values are the defaults when an option is
// missing, and faults keeps command-line order, with an empty code standing for every request.
struct SimulatorOptions
{
    quint16 port = 9015;
    SimulatorIdentity identity;
    QList<QPair<QString, SimulatedFault>> faults;
    bool verbose = false;
};

// The options, or the exit status when the program is over already (help,
// version, a usage error).
std::optional<int> parseOptions(const QStringList &arguments, SimulatorOptions *options)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption verbose(QStringLiteral("verbose"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption identityDir(QStringLiteral("identity-dir"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption cert(QStringLiteral("cert"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption key(QStringLiteral("key"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption ca(QStringLiteral("ca"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption fault(QStringLiteral("fault"), QString(), QStringLiteral("SPEC"));
    parser.addOptions({help, version, verbose, port, identityDir, cert, key, ca, fault});
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    // Help and version are handled before the other checks, so "--help" works without an identity
    // and even beside a bad --port value. An option the parser does not know has already ended in
    // a usage error above.
    if (parser.isSet(help)) {
        QTextStream(stdout) << kHelp;
        return 0;
    }
    if (parser.isSet(version)) {
        // ORV_VERSION has to be a macro that expands to a string literal, since it is joined to
        // its neighbours by literal concatenation.
        QTextStream(stdout) << "orv-driver-sim " ORV_VERSION "\n";
        return 0;
    }
    // The program takes no positional arguments, so a stray word is refused rather than silently
    // dropped.
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unknown option %1").arg(parser.positionalArguments().constFirst()));

    options->verbose = parser.isSet(verbose);
    if (parser.isSet(port)) {
        bool ok = false;
        const int n = parser.value(port).toInt(&ok);
        // The range is checked on the int, before the cast: 65536 cast to quint16 would wrap to 0,
        // which asks the system to choose a port.
        if (!ok || n < 0 || n > 65535)
            return usage(QStringLiteral("--port needs a number from 0 to 65535"));
        options->port = quint16(n);
    }
    for (const QString &spec : parser.values(fault)) {
        QString code;
        SimulatedFault simulated;
        QString error;
        if (!parseFault(spec, &code, &simulated, &error))
            return usage(QStringLiteral("--fault %1: %2").arg(spec, error));
        options->faults.append(qMakePair(code, simulated));
    }

    SimulatorIdentity &identity = options->identity;
    identity.certificateFile = parser.value(cert);
    identity.privateKeyFile = parser.value(key);
    identity.caCertificatesFile = parser.value(ca);
    const QString dirName = parser.value(identityDir);
    // anyFile catches mixing the single files with --identity-dir, allFiles catches an incomplete
    // set without it. "--cert" alone passes the first check and fails the second. Only paths are
    // put together here; no file is opened.
    const bool anyFile = !identity.certificateFile.isEmpty() || !identity.privateKeyFile.isEmpty()
                         || !identity.caCertificatesFile.isEmpty();
    const bool allFiles = !identity.certificateFile.isEmpty() && !identity.privateKeyFile.isEmpty()
                          && !identity.caCertificatesFile.isEmpty();
    if (!dirName.isEmpty() && anyFile)
        return usage(QStringLiteral("give either --identity-dir or --cert, --key and --ca"));
    if (!dirName.isEmpty()) {
        const QDir dir(dirName);
        identity.certificateFile = dir.filePath(QStringLiteral("server.pem"));
        identity.privateKeyFile = dir.filePath(QStringLiteral("server.key"));
        identity.caCertificatesFile = dir.filePath(QStringLiteral("ca.pem"));
    } else if (!allFiles) {
        return usage(QStringLiteral("give --identity-dir, or all of --cert, --key and --ca"));
    }
    return std::nullopt;
}

// SIGINT and SIGTERM reach the event loop through a socket pair and end it.
bool quitOnSignals(QCoreApplication &app)
{
    // The pair must exist before the handlers are installed, because onSignal writes to it at
    // once. A signal that arrives before app.exec() leaves its byte waiting in the socket, and the
    // loop quits as soon as it starts.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        // Takes the byte out of the socket; left there, it would keep the notifier firing.
        const ssize_t ignored = ::read(g_signalPipe[0], &byte, 1);
        Q_UNUSED(ignored)
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Lets interrupted calls such as read resume after the handler instead of failing with EINTR,
    // where the system supports that for the call.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return true;
}

// One line per request, its secrets left out; with verbose, its headers too.
void logRequests(DriverSimulator &simulator, QTextStream &out, QTextStream &err, bool verbose)
{
    // The lambdas keep references to the streams and the connections last as long as the
    // simulator, so out and err must outlive it. main declares them before it for that reason.
    QObject::connect(&simulator, &DriverSimulator::requestReceived, &simulator, [&out, verbose](const ReceivedRequest &r) {
        out << describe(r) << '\n';
        if (verbose) {
            for (const auto &h : r.headers) {
                // HTTP header names are case-insensitive, so the comparison is too. The name is
                // still printed, which shows that the header was sent.
                const bool secret = h.first.compare("Authorization", Qt::CaseInsensitive) == 0
                                    || h.first.compare("Cookie", Qt::CaseInsensitive) == 0;
                out << "    " << QString::fromLatin1(h.first) << ": "
                    << (secret ? QStringLiteral("(hidden)") : QString::fromLatin1(h.second)) << '\n';
            }
        }
        // Without the flush, lines could sit in the buffer when the output is a pipe, and a
        // program reading along would wait for them.
        out.flush();
    });
    QObject::connect(&simulator, &DriverSimulator::handshakeFailed, &simulator, [&err, verbose](const QString &reason) {
        err << "orv-driver-sim: TLS handshake failed";
        if (verbose)
            err << ": " << reason;
        err << '\n';
        err.flush();
    });
}

} // namespace

// Exit status 0 is for help, version and a normal stop, 1 for a failed start and 2 for a usage
// error.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orv-driver-sim"));

    SimulatorOptions options;
    // This tests whether a status is present, not whether it is non-zero: --help yields 0 and must
    // end the program as well.
    if (const std::optional<int> status = parseOptions(app.arguments(), &options))
        return *status;

    if (!quitOnSignals(app)) {
        QTextStream(stderr) << "orv-driver-sim: cannot set up signal handling\n";
        return 1;
    }

    QTextStream out(stdout);
    QTextStream err(stderr);
    DriverSimulator simulator;
    for (const auto &f : qAsConst(options.faults))
        simulator.setFault(f.first, f.second);
    logRequests(simulator, out, err, options.verbose);

    if (!simulator.start(options.identity, options.port, QHostAddress::LocalHost)) {
        err << "orv-driver-sim: " << simulator.errorString() << '\n';
        return 1;
    }
    // Asks the simulator for its port instead of repeating options.port, which may be 0. The line
    // comes only after a successful start, so a script can wait for it before connecting.
    out << "listening on 127.0.0.1:" << simulator.port() << '\n';
    out.flush();

    const int status = app.exec();
    // Reached once a signal has ended the event loop. The simulator stops before the signal
    // sockets are closed.
    simulator.stop();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    return status;
}
