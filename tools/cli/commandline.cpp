#include "commandline.h"

#include <QTextStream>

namespace CommandLine {

QCommandLineOption helpOption()
{
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this text."));
}

QString help(const QCommandLineParser &parser, const char *usage)
{
    // The parser's own first line names the program alone; the usage names the sub-command too.
    const QString text = parser.helpText();
    return QString::fromUtf8(usage) + text.mid(text.indexOf(QLatin1Char('\n')) + 1);
}

std::optional<int> parse(QCommandLineParser &parser, const QString &command, const QStringList &args,
                         const char *usage)
{
    // The first element stands for the program; a sub-command's help names it in full.
    if (!parser.parse(QStringList{QStringLiteral("orv-tools-cli ") + command} + args)) {
        QTextStream(stderr) << "orv-tools-cli " << command << ": " << parser.errorText() << '\n' << usage;
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << help(parser, usage);
        return 0;
    }
    return std::nullopt;
}

} // namespace CommandLine
