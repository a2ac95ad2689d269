#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <optional>

/// What every sub-command's parser shares: its -h/--help and how a parse ends.
namespace CommandLine {

/// -h, --help: the sub-command's usage and options on standard output.
QCommandLineOption helpOption();

/// Parses the arguments after the sub-command's name. Returns the exit status
/// when the command is over already: 0 after the help asked for, 2 after the
/// parser's complaint ("orv-tools-cli COMMAND: ..." and usage on standard
/// error); nothing when the command is to run.
std::optional<int> parse(QCommandLineParser &parser, const QString &command, const QStringList &args,
                         const char *usage);

/// The usage, then the parser's description and options.
QString help(const QCommandLineParser &parser, const char *usage);

} // namespace CommandLine
