#include "commands.h"

#include "config/configuration.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

namespace {

const char kHelp[] =
    "Usage: orv-tools-cli [--verbose] COMMAND [ARGS...]\n"
    "\n"
    "The ORV-Tools core from a terminal. It reads the same configuration as the\n"
    "program: $ORV_TOOLS_CONFIG, else $XDG_CONFIG_HOME/DIVEZ-IV/orv-tools.ini,\n"
    "else /etc/orv-tools/orv-tools.ini.\n"
    "\n"
    "Commands:\n"
    "  exec [--late MS] [--explain] JSON [JSON ...]\n"
    "      Sends each request (a JSON object with a string \"Code\": a driver command\n"
    "      or a probe code such as ServiceNTP) one after another, each after the\n"
    "      previous one's result, and prints one line per request:\n"
    "      \"completed <result>\" or \"error <result>\", the result as compact JSON.\n"
    "      A JSON of \"-\" reads the requests from standard input, one per line:\n"
    "      use it for requests that carry an activation code, which must not\n"
    "      appear on a command line.\n"
    "      --late MS  keep listening MS milliseconds after the last result and print\n"
    "                 results that arrive late too, followed by \" (session N)\".\n"
    "      --explain  under each result line, the result explained in Portuguese,\n"
    "                 each line indented by four spaces: the verdict (OK, ALERTA,\n"
    "                 FALHA) and a headline, the verdicts of an operational status,\n"
    "                 the labelled fields, what to check, and a certificate request\n"
    "                 or extracted log in full.\n"
    "      Exit status: 0 when every result was completed, 1 otherwise, 2 for a\n"
    "      usage error or a request that is not valid (nothing is sent then).\n"
    "  settings show\n"
    "      Prints the activation parameters as the settings store reads them; the\n"
    "      activation code only as stored / not stored. Exit status 1, naming the\n"
    "      file, when the settings file cannot be read or the key cannot read the\n"
    "      stored values (key file missing, or another key).\n"
    "  settings set activation-code|cnpj|cert-type|uf\n"
    "      Reads the value from standard input (never from the command line) and\n"
    "      saves it enciphered. Refused (exit status 1) rather than stored under a\n"
    "      key that cannot read the values already there.\n"
    "  settings reset\n"
    "      Starts afresh: removes the stored values, then makes a new key (only the\n"
    "      values when the key is the configured cipher_key).\n"
    "  tail FILE\n"
    "      Prints the end of FILE, then every line appended to it, until interrupted.\n"
    "\n"
    "Options:\n"
    "  --verbose  write the core's debug messages to standard error\n"
    "  --help     show this text\n"
    "  --version  show the program's version\n";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("DIVEZ-IV"));
    QCoreApplication::setApplicationName(QStringLiteral("ORV-Tools " ORV_VERSION));

    QStringList args = app.arguments().mid(1);
    bool verbose = false;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString opt = args.takeFirst();
        if (opt == QLatin1String("--help")) {
            QTextStream(stdout) << kHelp;
            return 0;
        }
        if (opt == QLatin1String("--version")) {
            QTextStream(stdout) << "orv-tools-cli " ORV_VERSION "\n";
            return 0;
        }
        if (opt == QLatin1String("--verbose")) {
            verbose = true;
            continue;
        }
        QTextStream(stderr) << "orv-tools-cli: unknown option " << opt << "\n\n" << kHelp;
        return 2;
    }
    if (!verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));

    if (args.isEmpty()) {
        QTextStream(stderr) << kHelp;
        return 2;
    }

    const Configuration config = Configuration::load();
    QCoreApplication::setOrganizationDomain(config.organisationDomain());
    config.report();

    const QString command = args.takeFirst();
    if (command == QLatin1String("exec"))
        return runExec(config, args);
    if (command == QLatin1String("settings"))
        return runSettings(config, args);
    if (command == QLatin1String("tail"))
        return runTail(config, args);
    QTextStream(stderr) << "orv-tools-cli: unknown command " << command << "\n\n" << kHelp;
    return 2;
}
