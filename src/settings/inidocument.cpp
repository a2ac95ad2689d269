/*
 * Edits an INI text as a list of lines, each kept with its own line end, so that joining them
 * gives untouched lines back exactly. No index is kept: each lookup runs parse() over the lines,
 * follows the current section and picks the matching entries, while unescaped() and escaped()
 * translate between a raw value and its text. When an entry occurs more than once, its last line
 * counts for reading and writing, and removal takes them all. withoutEntries() applies the same
 * parse() to an open file without building the list.
 */
#include "settings/inidocument.h"

#include <cerrno>
#include <unistd.h>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// This also keeps line breaks out of a value, so an entry stays on one line, and lets escaped()
// narrow each character to one byte without loss.
bool isPrintableAscii(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// QSettings writes these characters in names as they are, without %-escapes, so entryLines() can
// compare names byte for byte.
bool isPlainKey(const QString &key)
{
    if (key.isEmpty())
        return false;
    for (const QChar c : key) {
        const ushort u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'))
            return false;
    }
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Blanks before limit stay: unescaped() moves it past text that came from an escape, so a blank
// written as "\x20" survives at the end of a value.
void chopTrailingBlanks(QString &text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// A QSettings string value that begins with "@" names a type; only text ones read as text.
QString asText(const QString &s)
{
    if (!s.startsWith(QLatin1Char('@')))
        return s;
    if (s.endsWith(QLatin1Char(')'))) {
        // The prefix has 11 characters and the closing bracket is one more: "@ByteArray(abc)" has
        // 15, so mid(11, 3) gives "abc". Each character stands for one byte, and the bytes are
        // then read as UTF-8.
        if (s.startsWith(QLatin1String("@ByteArray(")))
            return QString::fromUtf8(s.mid(11, s.size() - 12).toLatin1());
        if (s.startsWith(QLatin1String("@String(")))
            return s.mid(8, s.size() - 9);
        for (const char *other : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("}) {
            if (s.startsWith(QLatin1String(other)))
                return QString();
        }
        if (s == QLatin1String("@Invalid()"))
            return QString();
    }
    // Undoes the extra "@" that escaped() puts before a text that itself begins with one.
    if (s.startsWith(QLatin1String("@@")))
        return s.mid(1);
    return s;
}

} // namespace

IniDocument::IniDocument(const QByteArray &text)
{
    int start = 0;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const char c = text.at(i);
        if (c != '\n' && c != '\r')
            continue;
        // "\r\n" is one line end; taken as two, it would add an empty line and shift the numbers
        // unclosedQuoteLines() gives.
        const int endLength = (c == '\r' && i + 1 < n && text.at(i + 1) == '\n') ? 2 : 1;
        m_lines.append(Line{text.mid(start, i - start), text.mid(i, endLength)});
        i += endLength - 1;
        start = i + 1;
    }
    // Only a last line without an end is left here; a text that ends in a line break gets no extra
    // empty line.
    if (start < n)
        m_lines.append(Line{text.mid(start), QByteArray()});
}

IniDocument::Parsed IniDocument::parse(const QByteArray &line)
{
    Parsed p;
    const int n = line.size();
    int i = 0;
    while (i < n && isBlank(line.at(i)))
        ++i;
    if (i == n || line.at(i) == ';')
        return p;
    if (line.at(i) == '[') {
        p.kind = Kind::Section;
        const int close = line.indexOf(']', i + 1);
        // A header without "]" takes the rest of the line as its name.
        p.name = line.mid(i + 1, (close < 0 ? n : close) - i - 1).trimmed();
        return p;
    }

    // Quotes are followed across the whole line, as QSettings does; a ";"
    // outside them begins a comment.
    bool inQuotes = false;
    int equals = -1;
    int end = n;
    for (int j = i; j < n; ++j) {
        const char c = line.at(j);
        // The character after a backslash is skipped, so an escaped quote neither opens nor closes
        // a quoted part.
        if (c == '\\') {
            ++j;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '=' && !inQuotes && equals < 0) {
            equals = j;
        } else if (c == ';' && !inQuotes) {
            end = j;
            break;
        }
    }
    // Set before the test for "=", so a line that is no entry can also be reported for its open
    // quote.
    p.unclosedQuote = inQuotes;
    if (equals < 0)
        return p;
    p.kind = Kind::Entry;
    p.name = line.mid(i, equals - i).trimmed();
    // The bounds are offsets into the whole line, blanks included: for a = "x;y" ; z they are 3
    // and 10, since the first ";" is inside quotes and the second ends the value.
    p.valueFrom = equals + 1;
    p.valueTo = end;
    return p;
}

// The value as QSettings unescapes it: quotes, backslash escapes, and a ","
// outside quotes making a list (which reads as no text).
QString IniDocument::unescaped(const QByteArray &raw)
{
    QString text;
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    bool chop = true;
    int chopLimit = 0;
    const int n = raw.size();
    int i = 0;
    // Moving chopLimit here keeps later chopping away from text that is already complete.
    auto skipBlanks = [&] {
        while (i < n && isBlank(raw.at(i)))
            ++i;
        chopLimit = text.size();
    };

    skipBlanks();
    while (i < n) {
        const char c = raw.at(i);
        if (c == '\\') {
            // A backslash with nothing after it ends the value, and the blanks before it are kept.
            if (++i >= n) {
                chop = false;
                break;
            }
            const char e = raw.at(i++);
            static const char simple[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                             {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                             {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
            bool done = false;
            for (const auto &s : simple) {
                if (e == s[0]) {
                    text += QLatin1Char(s[1]);
                    done = true;
                    break;
                }
            }
            if (!done && (e == 'x' || (e >= '0' && e <= '7'))) {
                const int base = e == 'x' ? 16 : 8;
                // "\x" without a hex digit after it adds nothing, and reading goes on with the
                // next character.
                if (base == 16 && (i >= n || hexDigit(raw.at(i)) < 0)) {
                    if (i >= n) {
                        chop = false;
                        break;
                    }
                } else {
                    // An octal escape has its first digit in e already, a hex one has none yet.
                    // "\101" goes 1, 8, 65 and gives "A".
                    uint code = base == 16 ? 0 : uint(e - '0');
                    // There is no limit on the number of digits: "\x41b" is the one code 0x41b,
                    // not "A" followed by "b". Only the low 16 bits are used.
                    for (; i < n; ++i) {
                        const int d = hexDigit(raw.at(i));
                        if (d < 0 || d >= base)
                            break;
                        code = code * uint(base) + uint(d);
                    }
                    text += QChar(ushort(code));
                    if (i >= n) {
                        chop = false;
                        break;
                    }
                }
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            // Blanks between a closing quote and what follows are no part of the value.
            if (!inQuotes)
                skipBlanks();
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(text, chopLimit);
            isList = true;
            text.clear();
            quoted = false;
            ++i;
            skipBlanks();
        } else {
            // The search starts one further on because the character at i is known to be text,
            // even a "," inside quotes; this also makes sure that the loop moves forward.
            int j = i + 1;
            while (j < n && raw.at(j) != '\\' && raw.at(j) != '"' && raw.at(j) != ',')
                ++j;
            text += QString::fromLatin1(raw.constData() + i, j - i);
            i = j;
        }
    }
    // Once a part was quoted, its trailing blanks were meant and stay.
    if (chop && !quoted)
        chopTrailingBlanks(text, chopLimit);
    // value() still returns a text here, though an empty one, so a list differs from an absent
    // entry.
    if (isList)
        return QString();
    return asText(text);
}

// Expects text that passed isPrintableAscii(). Quotes keep ";" from starting a comment, "," from
// making a list, and outer blanks from being skipped on reading: a;b becomes "a;b" with its
// quotes.
QByteArray IniDocument::escaped(const QString &text)
{
    QByteArray out;
    if (text.startsWith(QLatin1Char('@')))
        out += '@';
    bool needsQuotes = false;
    for (const QChar qc : text) {
        const char c = char(qc.unicode());
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    if (needsQuotes || out.startsWith(' ') || out.endsWith(' '))
        out = '"' + out + '"';
    return out;
}

QVector<int> IniDocument::entryLines(const QByteArray &group, const QByteArray &key) const
{
    QVector<int> found;
    QByteArray section;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Parsed p = parse(m_lines.at(i).text);
        // Entries above the first header and those under [General], in any case, both belong to
        // the group with the empty name, as in QSettings. Other names are compared with their
        // case.
        if (p.kind == Kind::Section)
            section = p.name.compare("general", Qt::CaseInsensitive) == 0 ? QByteArray() : p.name;
        else if (p.kind == Kind::Entry && section == group && p.name == key)
            found.append(i);
    }
    return found;
}

std::optional<QString> IniDocument::value(const QString &group, const QString &key) const
{
    const QVector<int> lines = entryLines(group.toLatin1(), key.toLatin1());
    if (lines.isEmpty())
        return std::nullopt;
    const QByteArray &line = m_lines.at(lines.last()).text;
    const Parsed p = parse(line);
    return unescaped(line.mid(p.valueFrom, p.valueTo - p.valueFrom));
}

bool IniDocument::setValue(const QString &group, const QString &key, const QString &text)
{
    // Tested before anything is touched, so a refusal leaves the document as it was.
    if (!isPlainKey(group) || !isPlainKey(key) || !isPrintableAscii(text))
        return false;
    const QByteArray g = group.toLatin1();
    const QByteArray k = key.toLatin1();
    const QByteArray entry = k + '=' + escaped(text);

    QVector<int> lines = entryLines(g, k);
    // The line keeps its place and its line end, but a comment after the old value goes with it.
    if (!lines.isEmpty()) {
        // The line read last takes the new value; earlier copies of the entry go.
        m_lines[lines.last()].text = entry;
        // Going from the end keeps the smaller indexes in lines valid after each removal.
        for (int i = lines.size() - 2; i >= 0; --i)
            removeLine(lines.at(i));
        return true;
    }

    int lastSection = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Parsed p = parse(m_lines.at(i).text);
        if (p.kind == Kind::Section && p.name == g)
            lastSection = i;
    }
    // When the group has several headers, the entry goes under the last one. Comment lines count
    // as not blank, so it lands below them but above the blank lines that part it from the next
    // section.
    if (lastSection >= 0) {
        // After the group's last line that is not blank.
        int at = lastSection + 1;
        for (int i = lastSection + 1; i < m_lines.size(); ++i) {
            const QByteArray &t = m_lines.at(i).text;
            if (parse(t).kind == Kind::Section)
                break;
            if (!t.trimmed().isEmpty())
                at = i + 1;
        }
        // The line above may be the last of the file and have no end; without one, the new entry
        // would be joined to it.
        if (m_lines.at(at - 1).end.isEmpty())
            m_lines[at - 1].end = "\n";
        m_lines.insert(at, Line{entry, "\n"});
        return true;
    }

    if (!m_lines.isEmpty()) {
        if (m_lines.last().end.isEmpty())
            m_lines.last().end = "\n";
        // A blank line sets the new group apart, unless the text already ends in one.
        if (!m_lines.last().text.trimmed().isEmpty())
            m_lines.append(Line{QByteArray(), "\n"});
    }
    m_lines.append(Line{'[' + g + ']', "\n"});
    m_lines.append(Line{entry, "\n"});
    return true;
}

bool IniDocument::remove(const QString &group, const QString &key)
{
    const QVector<int> lines = entryLines(group.toLatin1(), key.toLatin1());
    for (int i = lines.size() - 1; i >= 0; --i)
        removeLine(lines.at(i));
    return !lines.isEmpty();
}

void IniDocument::removeLine(int index)
{
    // A line ended by a lone "\r" would take the "\n" of a blank line after
    // the removed one as its own, and the blank line would be lost.
    if (index > 0 && m_lines.at(index - 1).end == "\r" && index + 1 < m_lines.size()
        && m_lines.at(index + 1).text.isEmpty() && m_lines.at(index + 1).end == "\n")
        m_lines[index - 1].end = "\r\n";
    m_lines.remove(index);
}

QByteArray IniDocument::toByteArray() const
{
    QByteArray out;
    for (const Line &line : m_lines)
        out += line.text + line.end;
    return out;
}

// Each line is gathered up to kPrefix bytes, judged once, and its remainder is then copied or
// skipped piece by piece. On false, kept may hold a part of the result and must not be used as the
// whole.
bool IniDocument::withoutEntries(int fd, const QString &group, const QStringList &keys, qint64 maxKept,
                                 QByteArray *kept, int *error)
{
    // A line is judged by its beginning: a section's name or an entry's key
    // is never this long, and the rest of a line to drop is never kept.
    const int kPrefix = 4096;
    const QByteArray g = group.toLatin1();
    QVector<QByteArray> k;
    for (const QString &key : keys)
        k.append(key.toLatin1());

    kept->clear();
    *error = 0;
    QByteArray section;
    QByteArray line;        // the current line's first bytes, until it is judged
    bool judged = false;
    bool dropping = false;
    auto judge = [&] {
        const Parsed p = parse(line);
        if (p.kind == Kind::Section)
            section = p.name.compare("general", Qt::CaseInsensitive) == 0 ? QByteArray() : p.name;
        dropping = p.kind == Kind::Entry && section == g && k.contains(p.name);
        judged = true;
        // The prefix was held back until now, so it has to be added before the rest of the line.
        if (!dropping)
            kept->append(line);
        line.clear();
    };
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = errno;
            return false;
        }
        if (n == 0)
            break;
        int at = 0;
        while (at < n) {
            const int newline = block.indexOf('\n', at);
            // Bytes from n on may be left from an earlier read, so a line break found there does
            // not count.
            const int end = newline >= 0 && newline < n ? newline + 1 : int(n);
            const bool lineEnds = block.at(end - 1) == '\n';
            const char *piece = block.constData() + at;
            int size = end - at;
            if (!judged) {
                // Of a line of 5000 bytes, 4096 go to the prefix and the other 904 straight to
                // kept, or nowhere when the line is dropped.
                const int take = qMin(kPrefix - line.size(), size);
                line.append(piece, take);
                piece += take;
                size -= take;
                if (line.size() >= kPrefix || (lineEnds && size == 0))
                    judge();
            }
            if (judged && !dropping)
                kept->append(piece, size);
            // Tested after each piece, so a huge file stops early instead of filling memory.
            if (kept->size() > maxKept)
                return false;
            // Reset only at a line end: a line that goes on in the next block keeps its verdict.
            if (lineEnds)
                judged = dropping = false;
            at = end;
        }
    }
    // A short last line without a line break has not been judged yet. It can still push kept past
    // the limit, hence the final comparison.
    if (!judged && !line.isEmpty())
        judge();
    return kept->size() <= maxKept;
}

QVector<int> IniDocument::unclosedQuoteLines() const
{
    QVector<int> numbers;
    for (int i = 0; i < m_lines.size(); ++i) {
        // Section headers and comment lines never count, as parse() returns before it looks at
        // their quotes.
        if (parse(m_lines.at(i).text).unclosedQuote)
            numbers.append(i + 1);
    }
    return numbers;
}
