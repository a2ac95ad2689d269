#pragma once

#include <QString>
#include <QVector>

#include <atomic>

/// What one line of a driver log is, as the log viewer and orv-tools-cli show
/// it: its text from the file's bytes, its level, and the matching rule of
/// filters and searches. One rule for all of them, so that a line a search
/// finds is the line a filter keeps.
namespace LogLine {

/// The longest run of bytes shown as one row; a line of the file longer than
/// this comes in pieces of at most this size.
constexpr int kMaxLength = 1024 * 1024;

enum class Level { None = 0, Warning = 1, Error = 2 };

/// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(const char *data, int size);

/// The text of one line without its line end (one trailing "\r" is dropped):
/// UTF-8 when the bytes are valid UTF-8, else Latin-1, so that a log written by
/// an older driver in Latin-1 never shows replacement characters.
QString decode(const char *data, int size);

/// Error for the words ERRO and ERROR, warning for AVISO, WARN and WARNING,
/// written in capitals as whole words; an error outranks a warning.
Level level(const QString &text);

/// The case folding of filters and searches: ASCII and Latin-1 letters only,
/// so that the same rule can be applied to raw bytes.
inline QChar fold(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
        return QChar(ushort(u + 0x20));
    return c;
}
QString fold(const QString &text);

/// A folded needle made ready for many searches. A search takes time in
/// proportion to the text, whatever the needle: a long pattern of repeats
/// against a long line of near-misses costs no more than reading the line.
class Matcher
{
public:
    Matcher() = default;
    explicit Matcher(const QString &foldedNeedle);

    const QString &needle() const { return m_needle; }
    /// Where the needle first occurs in text at or after from, compared
    /// folded; -1 when it does not, or when stop became true meanwhile.
    int indexIn(const QString &text, int from = 0, const std::atomic<bool> *stop = nullptr) const;

private:
    QString m_needle;
    QVector<int> m_border;  // per prefix of the needle: its longest proper border
};

/// Where folded needle first occurs in text at or after from, compared
/// folded; -1 when it does not. An empty needle occurs at from.
int indexOf(const QString &text, const QString &foldedNeedle, int from = 0);
inline bool contains(const QString &text, const QString &foldedNeedle)
{
    return indexOf(text, foldedNeedle) >= 0;
}

/// The text as Qt Quick's styled text, with the level words coloured and every
/// occurrence of foldedNeedle marked; at most maxChars characters of the text
/// are shown, the rest counted.
QString styled(const QString &text, const QString &foldedNeedle, int maxChars);

} // namespace LogLine
