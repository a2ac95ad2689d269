/*
 * Runs one benchmark per process: the first command-line word picks it, the words after it become
 * its options, and its return value becomes the exit status. Options are neither parsed nor
 * checked here, so a wrong one is left to the chosen benchmark. A new sub-command needs both a
 * branch in main() and an entry in the help text, since nothing ties the two together.
 */
#include "benchcommon.h"

#include <QString>
#include <QStringList>

#include <cstdio>

namespace {

// Adjacent literals join into one string, so each line needs its own \n. The defaults quoted here
// are plain text: changing one does not change what a benchmark uses.
const char kHelp[] =
    "Usage: orv-bench COMMAND [OPTIONS]\n"
    "\n"
    "Figures for docs/performance.md; scripts/bench runs them all.\n"
    "\n"
    "Commands:\n"
    "  fileio [--repeat N] [--big-size BYTES] [--cold]\n"
    "      FileIO's first read() of a 10 KB log file beside that of a sparse file\n"
    "      of BYTES (default 10 GiB) ending in the same 10 KB; the files live in a\n"
    "      temporary folder. Prints the medians in microseconds and their ratio.\n"
    "      --cold drops both files from the page cache before every read.\n"
    "  startup --app|--bare|--bare2 [--phases]\n"
    "      Starts as orv-tools does (--app: configuration, command client, settings\n"
    "      store, QML wiring, qrc:/main.qml) or with nothing but a bare Qt Quick\n"
    "      Controls 1 ApplicationWindow (--bare) or Controls 2 one (--bare2), and\n"
    "      exits at the window's first\n"
    "      frame, printing the milliseconds since main() began and the process's\n"
    "      CPU time (all threads, from exec). --phases also prints the time of\n"
    "      each step to standard error.\n"
    "  nagle --server-identity DIR [--requests N | --serve quick-ack|delayed-ack]\n"
    "      Sends N sequential ConsultarSAT commands through HttpsClient to a\n"
    "      minimal in-process TLS service that acknowledges at once (as the\n"
    "      driver simulator does) and to one that leaves the kernel's delayed\n"
    "      ACK on (as most servers do); prints the median milliseconds per command.\n"
    "      The client identity comes from the configuration (ORV_TOOLS_CONFIG ...);\n"
    "      DIR holds server.pem, server.key and ca.pem (scripts/make-identity).\n"
    "      --serve runs that service alone for other programs, printing\n"
    "      \"listening on 127.0.0.1:PORT\", until it is killed.\n"
    "  search [--repeat N] [--size BYTES]\n"
    "      Makes a log of BYTES (default 1 GiB) of driver-like lines in a temporary\n"
    "      folder whose last line alone holds the needle, and times the log view's\n"
    "      search from the first byte to that match, to the end for a needle that is\n"
    "      absent, and on its own thread as the page runs it, beside grep -c and\n"
    "      grep -ci on the same file; medians in milliseconds, page cache warm.\n"
    "  client-setup\n"
    "      Times the steps of the command client's set-up in a fresh process:\n"
    "      loading OpenSSL, reading the system CA store, decrypting the client\n"
    "      key of the configuration, creating the network access manager.\n"
    // Log following.
    "  tail --cli PATH [--lines N] [--burst-mb MB] [--idle-ms MS]\n"
    "      Follows a log in a temporary folder with orv-tools-cli tail (PATH), then\n"
    "      with tail -F: N lines (default 30) appended one at a time to the idle\n"
    "      log, each timed until printed; the CPU time the follower spends over MS\n"
    "      (default 5000) without a change; MB (default 100) of ~100-byte lines\n"
    "      appended 1 MiB per write, timed until the last line is printed.\n"
    "  tail --cli PATH --first-view [--repeat N] [--log-mb SMALL,LARGE]\n"
    "      tail -n far beyond the lines of logs of SMALL and LARGE MB (default\n"
    "      100,1024) and of a 2 GiB sparse file, beside tail -F -n; --grep with a\n"
    "      20 KiB pattern of near-misses against a 1 MiB line, beside grep -F; each\n"
    "      timed until the file's last line (or the match) is printed, median of N.\n";

} // namespace

int main(int argc, char **argv)
{
    // Nothing of Qt is set up before the sub-command: the start-up figure
    // begins with the application object, as orv-tools does.
    QStringList args;
    for (int i = 2; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Without a sub-command argv[1] is not an argument, hence the test. The null string then
    // matches no name below and ends in the usage error.
    const QString command = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    if (command == QLatin1String("fileio"))
        return runFileIoBench(args);
    // Takes the untouched argc and argv besides the decoded options, because a Qt application
    // object is built from them and needs them valid for as long as it lives; those of main() are.
    // The sub-command's name is still in argv[1] there.
    if (command == QLatin1String("startup"))
        return runStartupBench(argc, argv, args);
    if (command == QLatin1String("nagle"))
        return runNagleBench(args);
    if (command == QLatin1String("search"))
        return runSearchBench(args);
    if (command == QLatin1String("client-setup"))
        return runClientSetupBench(args);
    // Log following.
    if (command == QLatin1String("tail"))
        return runTailBench(args);
    // Recognised only as the first word: "orv-bench fileio --help" hands --help to the fileio
    // benchmark instead.
    if (command == QLatin1String("--help")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // Reached with no sub-command or an unknown one; names match exactly, so "Tail" ends here too.
    // The help goes to standard error, keeping it out of captured figures, and status 2 lets a
    // script tell this from a requested --help, which returns 0.
    std::fputs(kHelp, stderr);
    return 2;
}
