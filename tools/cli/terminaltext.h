#pragma once

#include <QString>

/// Text from the driver made safe for a terminal or a text file: its control
/// characters are shown, not obeyed. ESC would start a sequence that clears or
/// retitles the terminal, a lone CR lets a line overwrite the one shown
/// before it (forging a result line), NUL hides what follows it in many tools.
namespace TerminalText {

/// text with every C0 control character (but tab and newline), DEL and every
/// C1 control character written as an escape: "\0", "\r", "\x1b", "\x7f",
/// "\u009b". Everything else, backslashes included, is left as it is.
QString escaped(const QString &text);

} // namespace TerminalText
