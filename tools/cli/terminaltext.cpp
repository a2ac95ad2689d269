/*
 * Rewrites text so that control characters show as visible escapes: a scan finds the first one,
 * and only then is a copy built.
 */
#include "terminaltext.h"

namespace TerminalText {

namespace {

bool needsEscape(char16_t c)
{
    // Tested per UTF-16 unit; surrogates lie far above 0x9f, so emoji pass through whole.
    return (c < 0x20 && c != u'\t' && c != u'\n') || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString escaped(const QString &text)
{
    int i = 0;
    while (i < text.size() && !needsEscape(text.at(i).unicode()))
        ++i;
    if (i == text.size())
        return text; // the common case: nothing to do, no copy

    // The clean prefix is taken over in one piece, and the loop resumes at i.
    QString out = text.left(i);
    out.reserve(text.size() + 16);
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!needsEscape(c)) {
            out += QChar(c);
        } else if (c == 0) {
            out += QLatin1String("\\0");
        } else if (c == u'\r') {
            out += QLatin1String("\\r");
        } else if (c < 0x80) {
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

} // namespace TerminalText
