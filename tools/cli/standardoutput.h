#pragma once

#include <QByteArray>
#include <QString>

class QTextStream;

/// Standard output whose failures are seen: a full disk behind "> file",
/// /dev/full, a closed descriptor or a reader gone away all end the command
/// with a message instead of a status that says the output was written.
namespace StandardOutput {

/// Called first thing: a closed standard descriptor (0, 1 or 2) is given
/// /dev/null, so that no file the program opens later takes its number and
/// receives its output; a closed standard output is remembered as a failure.
void guard();
/// Flushes out (which writes to stdout) and stdout itself; false with the
/// reason (the system's error text) when anything written so far was lost.
bool flush(QTextStream &out, QString *reason);
/// Writes data whole to stdout and flushes it; false with the reason.
bool write(const QByteArray &data, QString *reason);

} // namespace StandardOutput
