/*
 * Turns a command line into the run of one sub-command and hands that command's return value back
 * as the exit status. The program's own options are handled first, and help, version and usage
 * errors end there, before any configuration is read. After that the configuration is loaded once
 * and passed by const reference to the chosen command, together with the arguments that follow its
 * name. The order matters: standard streams are secured before Qt starts, and the log filter is
 * set before the configuration is loaded.
 */
#include "commands.h"
#include "standardoutput.h"

#include "config/configuration.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

namespace {

// The adjacent literals are joined into one string, so each line of text needs its own \n. The
// sub-commands keep usage texts of their own (kUsage in the settings and tail sources), as well as
// the limits and exit statuses described here; a change to one must be made in both places.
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
    "      appear on a command line. Those lines are read and sent one at a time;\n"
    "      one that is not a valid request ends the run there with status 2.\n"
    "      --late MS  keep listening MS milliseconds after the last result and print\n"
    "                 results that arrive late too, followed by \" (session N)\".\n"
    "      --explain  under each result line, the result explained in Portuguese,\n"
    "                 each line indented by four spaces: the verdict (OK, ALERTA,\n"
    "                 FALHA) and a headline, the verdicts of an operational status,\n"
    "                 the labelled fields, what to check, and a certificate request\n"
    "                 or extracted log in full.\n"
    "      Control characters of the module's answers (ESC, NUL, CR, ...) are shown\n"
    "      escaped (\\x1b, \\0, \\r), never passed to the terminal as they are.\n"
    "      Exit status: 0 when every result was completed, 1 otherwise, 2 for a\n"
    "      usage error, a request that is not valid (nothing is sent then, unless\n"
    "      it came from standard input after requests already sent) or standard\n"
    "      output that cannot be written (the run stops there).\n"
    "  settings show\n"
    "      Prints the activation parameters as the settings store reads them; the\n"
    "      activation code only as stored / not stored. Exit status 1, naming the\n"
    "      file, when the settings file cannot be read or the key cannot read the\n"
    "      stored values (key file missing, or another key).\n"
    "  settings set activation-code|cnpj|cert-type|uf\n"
    "      Reads the value from standard input (never from the command line) and\n"
    "      saves it enciphered. A CNPJ (with or without its punctuation) is saved\n"
    "      only when its two check digits agree; its punctuation and blanks are\n"
    "      not stored; an empty line clears it. The activation code is kept up to\n"
    "      4096 bytes, the others up to 18 characters; a longer value is refused\n"
    "      (exit status 1), as is saving under a key that cannot read the values\n"
    "      already there.\n"
    "  settings reset\n"
    "      Starts afresh: removes the stored values, then makes a new key (only the\n"
    "      values when the key is the configured cipher_key). Works whatever the\n"
    "      settings file holds, however large.\n"    "      The settings commands end with status 1 when standard output cannot be\n"
    "      written.\n"
    "  tail [-n LINES] [--grep TEXT] FILE\n"
    "      Prints the end of FILE in whole lines, then every line appended to it,\n"
    "      until interrupted. Lines that are not UTF-8 are read as Latin-1.\n"
    "      -n LINES     the last LINES lines, reading back as far as needed\n"
    "      --grep TEXT  only lines holding TEXT (letters in either case)\n"
    "  selftest [--all | --only CODE[,CODE...]] [--format text|json|prometheus]\n"
    "           [--output FILE]\n"
    "      Runs the interface self-test through the same client as the program, one\n"
    "      item at a time, and writes its report. By default the items that change\n"
    "      nothing on the module: ConsultarSAT, ConsultarStatusOperacional,\n"
    "      ConsultarStatusOperacionalORV, ConsultarNumeroSessao, ExtrairLogs and the\n"
    "      four probes (ServiceNTP, ServiceDazirVL, ServiceAPII, ServiceBLOB).\n"
    "      --all          the self-test page's 19 items, in its select-all order\n"
    "      --only CODES   these items, comma-separated, in this order\n"
    "      --format F     text (for people, the default), json (the report) or\n"
    "                     prometheus (metrics for node_exporter's textfile collector)\n"
    "      --output FILE  write there instead of standard output, whole or not at\n"
    "                     all; a new file gets mode 0644 for metrics, 0600 for\n"
    "                     reports, an existing one keeps its mode; a FIFO, device,\n"
    "                     folder or another user's link there is refused\n"
    "      Progress goes to standard error when it is a terminal. Exit status: 0 when\n"
    "      every item was OK, 1 when any was NOK, 2 for a usage or configuration\n"
    "      error or an output that could not be written.\n"
    "\n"
    "Options:\n"
    "  --verbose  write the core's debug messages to standard error\n"
    "  --help     show this text\n"
    "  --version  show the program's version\n";

} // namespace

int main(int argc, char **argv)
{
    // Must come before anything that opens a descriptor. If the program is started with descriptor
    // 1 closed, the next file or socket opened would get number 1, and printed results would go
    // into it; guard() fills the gap with /dev/null and remembers that output was closed.
    StandardOutput::guard();
    QCoreApplication app(argc, argv);
    // Qt builds default settings and data paths from these two names, so they are set before the
    // configuration is loaded. The application name contains the version, so a path derived from
    // it would change with each release. ORV_VERSION has to be a string literal, as it is joined
    // to its neighbour here.
    QCoreApplication::setOrganizationName(QStringLiteral("DIVEZ-IV"));
    QCoreApplication::setApplicationName(QStringLiteral("ORV-Tools " ORV_VERSION));

    // The program's own options come before the command; what follows the
    // command is the command's, parsed by it.
    QCommandLineParser parser;
    // Parsing of options stops at the first positional argument. In "--verbose tail -n 5 FILE" the
    // parser takes --verbose and leaves "tail", "-n", "5" and "FILE" as positional; without this
    // mode -n would be refused here as an unknown option.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // No description is given, because kHelp is printed instead of the parser's generated text.
    // There is no short form at this level: -h before the command is an unknown option.
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption verboseOption(QStringLiteral("verbose"));
    parser.addOptions({help, version, verboseOption});
    // parse() reports failure to the caller, where process() would end the program itself with its
    // own exit status; usage errors here end with 2.
    if (!parser.parse(app.arguments())) {
        QTextStream(stderr) << "orv-tools-cli: " << parser.errorText() << "\n\n" << kHelp;
        return 2;
    }
    // Tested before the version, so help wins when both are given.
    if (parser.isSet(help)) {
        QTextStream(stdout) << kHelp;
        return 0;
    }
    if (parser.isSet(version)) {
        QTextStream(stdout) << "orv-tools-cli " ORV_VERSION "\n";
        return 0;
    }
    const bool verbose = parser.isSet(verboseOption);
    QStringList args = parser.positionalArguments();
    // Warnings and critical messages still get through. With --verbose no rule is set and Qt's
    // defaults apply.
    if (!verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));

    // Help that was not asked for is a usage error: it goes to standard error with status 2,
    // whereas --help writes to standard output and returns 0.
    if (args.isEmpty()) {
        QTextStream(stderr) << kHelp;
        return 2;
    }

    const Configuration config = Configuration::load();
    // The domain comes from the configuration, so it cannot be set with the other names above.
    QCoreApplication::setOrganizationDomain(config.organisationDomain());
    config.report();

    // Takes the name off the list: "settings set cnpj" leaves "set" and "cnpj", the two arguments
    // runSettings() counts for a set. Names are compared exactly, so "Tail" is unknown.
    const QString command = args.takeFirst();
    if (command == QLatin1String("exec"))
        return runExec(config, args);
    if (command == QLatin1String("settings"))
        return runSettings(config, args);
    if (command == QLatin1String("tail"))
        return runTail(config, args);
    if (command == QLatin1String("selftest"))
        return runSelfTest(config, args);
    QTextStream(stderr) << "orv-tools-cli: unknown command " << command << "\n\n" << kHelp;
    return 2;
}
