#include "commandline.h"
#include "commands.h"
#include "standardoutput.h"

#include "config/configuration.h"
#include "settings/cipherkey.h"
#include "settings/cnpj.h"
#include "settings/register.h"

#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

const char kUsage[] =
    "usage: orv-tools-cli settings show\n"
    "       orv-tools-cli settings set activation-code|cnpj|cert-type|uf  (value on standard input)\n"
    "       orv-tools-cli settings reset\n";

// The terminal's settings while a secret is typed without echo, put back
// even when the typing is interrupted.
struct termios savedTerminal;

extern "C" void restoreTerminalAndDie(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// On a terminal, asks for the value on standard error; a secret is typed
// without echo. Returns whether echo was turned off (and must be put back).
bool prompt(const QString &name, bool secret)
{
    if (!::isatty(STDIN_FILENO))
        return false;
    // Echo goes off before the prompt shows: what is typed (or pasted) as soon
    // as it appears must neither be shown nor be flushed away.
    bool echoOff = false;
    if (secret && ::tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        struct termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        std::signal(SIGINT, restoreTerminalAndDie);
        std::signal(SIGTERM, restoreTerminalAndDie);
        std::signal(SIGHUP, restoreTerminalAndDie);
        std::signal(SIGQUIT, restoreTerminalAndDie);
        echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    QTextStream err(stderr);
    err << name << (secret ? " (not shown): " : ": ");
    err.flush();
    return echoOff;
}

void endPrompt(bool echoOff)
{
    if (!echoOff)
        return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        std::signal(signal, SIG_DFL);
}

// Far above what any entry keeps; the store says how much the entry keeps.
const qint64 kMaxValueRead = 64 * 1024;

enum class ValueRead { Ok, None, TooLong };

// The first line of standard input without its line end; None when there is
// no line at all. Only so much is read: a line without end (a file of zeros,
// /dev/zero) must not take all the memory.
ValueRead readValue(const QString &name, bool secret, QString *value)
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return ValueRead::None;
    const bool echoOff = prompt(name, secret);
    QByteArray line = in.readLine(kMaxValueRead + 2);
    endPrompt(echoOff);
    if (line.isEmpty())
        return ValueRead::None;
    if (line.size() > kMaxValueRead + 1 || (!line.endsWith('\n') && line.size() > kMaxValueRead))
        return ValueRead::TooLong;
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    *value = QString::fromUtf8(line);
    return ValueRead::Ok;
}

QString number(int value)
{
    if (value == -1)
        return QStringLiteral("-1 (not stored)");
    return QString::number(value);
}

// What to do when the key cannot read what is stored.
QString startAfresh(const Register &reg)
{
    if (reg.cipherKey().source() == CipherKey::Source::KeyFile)
        return QStringLiteral("to start afresh: orv-tools-cli settings reset "
                              "(removes the stored values, then makes a new key)");
    return QStringLiteral("to start afresh: orv-tools-cli settings reset (removes the stored values; "
                          "the key stays the configured cipher_key)");
}

void report(const Register &reg, const StoreProblem &problem, QTextStream &err, const QString &prefix = QString())
{
    err << "orv-tools-cli settings: " << prefix << problem.logText() << '\n';
    if (problem.kind == StoreProblem::Kind::KeyMissing || problem.kind == StoreProblem::Kind::KeyMismatch
        || (problem.kind == StoreProblem::Kind::TooLarge && problem.subject == StoreProblem::Subject::SettingsFile))
        err << "orv-tools-cli settings: " << startAfresh(reg) << '\n';
}

int show(Register &reg, QTextStream &out, QTextStream &err)
{
    // Values the key cannot read, or a file that cannot be read, must not look like values never stored.
    const StoreProblem problem = reg.status();
    if (problem) {
        report(reg, problem, err);
        return 1;
    }
    const bool codeStored = !reg.readActivationCode().isEmpty();
    const QString cnpj = reg.readCNPJCompany();
    const int certType = reg.readCertType();
    const int uf = reg.readUF();
    out << "activation-code: " << (codeStored ? "stored" : "not stored") << '\n'
        << "cnpj: " << cnpj << '\n'
        << "cert-type: " << number(certType) << '\n'
        << "uf: " << number(uf) << '\n';
    return 0;
}

using SaveSlot = void (Register::*)(const QString &);

SaveSlot saveSlotFor(const QString &name)
{
    if (name == QLatin1String("activation-code"))
        return &Register::saveActivationCode;
    if (name == QLatin1String("cnpj"))
        return &Register::saveCnpjCompany;
    if (name == QLatin1String("cert-type"))
        return &Register::saveCertType;
    if (name == QLatin1String("uf"))
        return &Register::saveUF;
    return nullptr;
}

int set(Register &reg, const QString &name, SaveSlot saveSlot, QTextStream &out, QTextStream &err)
{
    QString value;
    switch (readValue(name, saveSlot == &Register::saveActivationCode, &value)) {
    case ValueRead::Ok:
        break;
    case ValueRead::None:
        err << "orv-tools-cli settings: no value on standard input for " << name << '\n';
        return 1;
    case ValueRead::TooLong:
        err << "orv-tools-cli settings: " << name << " not saved: the value is longer than " << kMaxValueRead
            << " bytes\n";
        return 1;
    }
    if (saveSlot == &Register::saveCnpjCompany) {
        const QString problem = Cnpj::problem(value);
        if (!problem.isEmpty()) {
            err << "orv-tools-cli settings: " << name << " not saved: " << problem << '\n';
            return 1;
        }
    }
    (reg.*saveSlot)(value);
    if (!reg.lastSaveSucceeded()) {
        report(reg, reg.lastSaveProblem(), err, name + QStringLiteral(" not saved: "));
        return 1;
    }
    out << name << " saved\n";
    return 0;
}

int reset(Register &reg, const Configuration &config, QTextStream &out, QTextStream &err)
{
    if (!reg.reset()) {
        report(reg, reg.lastResetProblem(), err, QStringLiteral("not reset: "));
        return 1;
    }
    out << "stored values removed from " << Register::settingsFilePath() << '\n';
    switch (reg.cipherKey().source()) {
    case CipherKey::Source::KeyFile:
        out << "new key made in " << reg.cipherKey().keyFilePath() << '\n';
        break;
    case CipherKey::Source::Configured:
    case CipherKey::Source::Malformed:
        out << "the key is still [settings] cipher_key of " << config.sourcePath() << '\n';
        break;
    case CipherKey::Source::None:
        break;
    }
    return 0;
}

// What was done must reach the reader: "saved" lost on a full disk is a failure.
int finished(int status, QTextStream &out, QTextStream &err)
{
    QString reason;
    if (!StandardOutput::flush(out, &reason)) {
        err << "orv-tools-cli settings: cannot write to standard output: " << reason << '\n';
        return 1;
    }
    return status;
}

} // namespace

int runSettings(const Configuration &config, const QStringList &arguments)
{
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows, sets (the value read from standard input, never from the command line) or\n"
        "resets the enciphered activation parameters."));
    parser.addOption(CommandLine::helpOption());
    parser.addPositionalArgument(QStringLiteral("ACTION"), QStringLiteral("show, set NAME or reset."),
                                 QStringLiteral("show|set NAME|reset"));
    if (const std::optional<int> status = CommandLine::parse(parser, QStringLiteral("settings"), arguments, kUsage))
        return *status;
    const QStringList args = parser.positionalArguments();

    const bool isShow = args.size() == 1 && args.first() == QLatin1String("show");
    const bool isSet = args.size() == 2 && args.first() == QLatin1String("set");
    const bool isReset = args.size() == 1 && args.first() == QLatin1String("reset");
    if (!isShow && !isSet && !isReset) {
        err << kUsage;
        return 2;
    }
    const SaveSlot saveSlot = isSet ? saveSlotFor(args.at(1)) : nullptr;
    if (isSet && !saveSlot) {
        err << "orv-tools-cli settings: unknown setting " << args.at(1) << "\n\n" << kUsage;
        return 2;
    }

    Register reg(CipherKey::resolve(config.cipherKeyState(), config.cipherKey(), Register::settingsFolder(),
                                    config.sourcePath()));
    // A reset is the way out of a damaged key file, so only it goes on without a key.
    if (isReset)
        return finished(reset(reg, config, out, err), out, err);
    if (!reg.keyProblem().isEmpty()) {
        err << "orv-tools-cli settings: " << reg.keyProblem() << '\n';
        return 1;
    }
    return finished(isShow ? show(reg, out, err) : set(reg, args.at(1), saveSlot, out, err), out, err);
}
