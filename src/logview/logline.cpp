/*
 * Turns the raw bytes of a log line into text, finds its level and marks it up for display.
 * Decoding checks for UTF-8 first and falls back to Latin-1. Level words come from one scanner
 * that both the level test and the styling use, so colour and level follow the same rule.
 * Searching folds the text character by character as it goes but expects a needle that is folded
 * already. The functions keep no state between calls; a Matcher holds its needle and the table
 * built from it.
 */
#include "logview/logline.h"

#include <QVector>

#include <cstring>

namespace LogLine {

bool isUtf8(const char *data, int size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    const unsigned char *end = p + size;
    while (p < end) {
        // Most of a log is ASCII: eight bytes at a time while it is.
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        // Range allowed for the second byte only; later bytes may be 0x80 to 0xBF. E0 80 80 fails
        // because E0 raises the lower bound to A0.
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0)
                lo = 0xA0;  // overlong
            else if (c == 0xED)
                hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0)
                lo = 0x90;  // overlong
            else if (c == 0xF4)
                hi = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // A sequence needs its lead byte and n more: with E2 82 at the end, n is 2 and only 2
        // bytes are left, so the text is refused before p[2] is read.
        if (end - p <= n)
            return false;
        if (p[1] < lo || p[1] > hi)
            return false;
        for (int i = 2; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += n + 1;
    }
    return true;
}

QString decode(const char *data, int size)
{
    if (size > 0 && data[size - 1] == '\r')
        --size;
    if (isUtf8(data, size))
        return QString::fromUtf8(data, size);
    return QString::fromLatin1(data, size);
}

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

struct Word
{
    int begin;
    int length;
    Level level;
};

// The level words of the text, in order.
QVector<Word> levelWords(const QString &text)
{
    QVector<Word> words;
    const int n = text.size();
    const QChar *c = text.constData();
    int i = 0;
    while (i < n) {
        if (!isWordChar(c[i])) {
            ++i;
            continue;
        }
        const int begin = i;
        bool capitals = true;
        while (i < n && isWordChar(c[i])) {
            capitals = capitals && c[i].unicode() >= 'A' && c[i].unicode() <= 'Z';
            ++i;
        }
        const int length = i - begin;
        // A cheap filter before the comparisons: the words sought have 4 (WARN) to 7 (WARNING)
        // letters. ERROR_2 is one word because of the underscore, and not all capitals, so it
        // gives no level.
        if (!capitals || length < 4 || length > 7)
            continue;
        const QStringView word = QStringView(text).mid(begin, length);
        if (word == QLatin1String("ERRO") || word == QLatin1String("ERROR"))
            words.append({begin, length, Level::Error});
        else if (word == QLatin1String("AVISO") || word == QLatin1String("WARN") || word == QLatin1String("WARNING"))
            words.append({begin, length, Level::Warning});
    }
    return words;
}

void appendEscaped(QString *out, const QChar *c, int n)
{
    for (int i = 0; i < n; ++i) {
        switch (c[i].unicode()) {
        case '&':
            *out += QLatin1String("&amp;");
            break;
        case '<':
            *out += QLatin1String("&lt;");
            break;
        case '>':
            *out += QLatin1String("&gt;");
            break;
        case ' ':
            // Styled text would fold a run of spaces into one; keep the columns.
            if (i > 0 && c[i - 1] == QLatin1Char(' '))
                *out += QLatin1String("&nbsp;");
            else
                *out += QLatin1Char(' ');
            break;
        case '\t':
            *out += QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;");
            break;
        default:
            *out += c[i];
        }
    }
}

} // namespace

Level level(const QString &text)
{
    Level result = Level::None;
    for (const Word &w : levelWords(text)) {
        if (w.level == Level::Error)
            return Level::Error;
        result = Level::Warning;
    }
    return result;
}

// Replaces one character by one, so the result has the length of text and positions in one hold in
// the other.
QString fold(const QString &text)
{
    QString folded = text;
    QChar *c = folded.data();
    for (int i = 0, n = folded.size(); i < n; ++i)
        c[i] = fold(c[i]);
    return folded;
}

// Builds the table of the search: m_border[i] is the length of the longest proper prefix of the
// needle that also ends at i. For abab it is 0, 0, 1, 2, so after a mismatch the search goes on
// with that many characters already matched.
Matcher::Matcher(const QString &foldedNeedle)
    : m_needle(foldedNeedle)
{
    const int m = m_needle.size();
    const QChar *p = m_needle.constData();
    m_border.resize(m);
    int k = 0;
    for (int i = 1; i < m; ++i) {
        while (k > 0 && p[i] != p[k])
            k = m_border[k - 1];
        if (p[i] == p[k])
            ++k;
        m_border[i] = k;
    }
    if (m > 0)
        m_border[0] = 0;
}

int Matcher::indexIn(const QString &text, int from, const std::atomic<bool> *stop) const
{
    const int m = m_needle.size();
    const int n = text.size();
    from = qMax(0, from);
    if (m == 0)
        return from <= n ? from : -1;
    if (n - from < m)
        return -1;
    const QChar *t = text.constData();
    const QChar *p = m_needle.constData();
    const int *border = m_border.constData();
    // Knuth-Morris-Pratt: the text is never read backwards, so no needle makes it quadratic.
    int k = 0;
    for (int i = from; i < n; ++i) {
        // Looked at once per 65536 characters to keep the loop cheap. The flag carries no other
        // data, so relaxed order is enough. A caller gets the same -1 as for no match and must
        // check the flag itself to tell them apart.
        if (stop && (i & 0xFFFF) == 0 && stop->load(std::memory_order_relaxed))
            return -1;
        const QChar c = fold(t[i]);
        // Needle aab in aaab: at i = 2 two characters are matched but a is not b, so k falls to
        // border[1] = 1, a matches again, and i = 3 completes the needle, giving 3 - 3 + 1 = 1.
        while (k > 0 && c != p[k])
            k = border[k - 1];
        if (c == p[k] && ++k == m)
            return i - m + 1;
    }
    return -1;
}

int indexOf(const QString &text, const QString &foldedNeedle, int from)
{
    const int m = foldedNeedle.size();
    const int n = text.size();
    // A long needle gets a table; a short one is cheaper compared in place.
    if (m > 16)
        return Matcher(foldedNeedle).indexIn(text, from);
    if (m == 0)
        return from <= n ? from : -1;
    const QChar *t = text.constData();
    const QChar *p = foldedNeedle.constData();
    const QChar first = p[0];
    for (int i = qMax(0, from); i + m <= n; ++i) {
        if (fold(t[i]) != first)
            continue;
        int j = 1;
        while (j < m && fold(t[i + j]) == p[j])
            ++j;
        if (j == m)
            return i;
    }
    return -1;
}

QString styled(const QString &text, const QString &foldedNeedle, int maxChars)
{
    const int shown = qMin(text.size(), maxChars);
    const QVector<Word> words = levelWords(text.left(shown));
    QVector<QPair<int, int>> hits;
    if (!foldedNeedle.isEmpty()) {
        // Hits do not overlap: aa occurs once in aaa. The whole text is searched, so a hit that
        // runs over the cut at shown is found and clipped to it.
        for (int at = indexOf(text, foldedNeedle); at >= 0 && at < shown;
             at = indexOf(text, foldedNeedle, at + foldedNeedle.size()))
            hits.append({at, qMin(at + foldedNeedle.size(), shown)});
    }

    // Marks as events along the text: level words and needle hits may overlap.
    QString out;
    out.reserve(shown + 64);
    const QChar *c = text.constData();
    int w = 0;
    int h = 0;
    int pos = 0;
    bool inWord = false;
    bool inHit = false;
    while (pos < shown) {
        // Each pass writes the text up to the nearest event: the start or end of the current level
        // word or hit.
        int next = shown;
        if (!inWord && w < words.size())
            next = qMin(next, words.at(w).begin);
        if (inWord)
            next = qMin(next, words.at(w).begin + words.at(w).length);
        if (!inHit && h < hits.size())
            next = qMin(next, hits.at(h).first);
        if (inHit)
            next = qMin(next, hits.at(h).second);
        appendEscaped(&out, c + pos, next - pos);
        pos = next;
        // Close before opening, innermost first, so the tags always nest.
        if (inHit && pos == hits.at(h).second) {
            out += QLatin1String("</font></b></u>");
            inHit = false;
            ++h;
        }
        if (inWord && pos == words.at(w).begin + words.at(w).length) {
            // A hit lies inside the word's tags, so it is closed and opened again around the
            // word's end. In ERROR: with needle or: the hit spans 3 to 6 and the word 0 to 5, so
            // at 5 the hit is split and its mark goes on over the colon.
            if (inHit)
                out += QLatin1String("</font></b></u>");
            out += QLatin1String("</font></b>");
            if (inHit)
                out += QLatin1String("<u><b><font color=\"#1A237E\">");
            inWord = false;
            ++w;
        }
        if (!inWord && w < words.size() && pos == words.at(w).begin) {
            // The word begins inside a hit: the hit is split here, so that the word's tags enclose
            // its second part.
            if (inHit)
                out += QLatin1String("</font></b></u>");
            out += words.at(w).level == Level::Error ? QLatin1String("<b><font color=\"#C62828\">")
                                                     : QLatin1String("<b><font color=\"#E65100\">");
            if (inHit)
                out += QLatin1String("<u><b><font color=\"#1A237E\">");
            inWord = true;
        }
        if (!inHit && h < hits.size() && pos == hits.at(h).first && pos < shown) {
            out += QLatin1String("<u><b><font color=\"#1A237E\">");
            inHit = true;
        }
    }
    if (inHit)
        out += QLatin1String("</font></b></u>");
    if (inWord)
        out += QLatin1String("</font></b>");
    if (shown < text.size())
        out += QStringLiteral(" <i>… (+%1 caracteres; copie a linha para vê-la inteira)</i>").arg(text.size() - shown);
    return out;
}

} // namespace LogLine
