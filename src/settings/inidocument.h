#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

/// A settings file in QSettings' INI format, read and changed one line at a
/// time: every entry is one line, as QSettings writes them, and every line
/// that is not set or removed is written back byte for byte. A value whose
/// closing quote was lost therefore ends at its own line instead of running
/// into the entries below it, and a save never rewrites those entries from
/// such a reading.
class IniDocument
{
public:
    IniDocument() = default;
    explicit IniDocument(const QByteArray &text);

    /// The entry's value as a QSettings string value reads (a list, or a
    /// value that is not text, reads as ""); nothing when it is absent.
    /// A key set more than once counts where it was set last.
    std::optional<QString> value(const QString &group, const QString &key) const;
    /// Sets the entry to text, which must be printable ASCII (a Base64 cipher
    /// record): on its own line, or at the end of the group, or in a new group
    /// at the end. False, and nothing changed, for any other text.
    bool setValue(const QString &group, const QString &key, const QString &text);
    /// Removes every line of the entry; true when there was one.
    bool remove(const QString &group, const QString &key);

    QByteArray toByteArray() const;
    /// The file open at fd, read to its end in blocks, without the lines of
    /// group's entries keys, as remove() would leave it; the removed lines are
    /// never held whole, so a file far larger than any that is read whole can
    /// be cleaned. False when a read fails (error set) or when what stays
    /// would pass maxKept bytes (error 0).
    static bool withoutEntries(int fd, const QString &group, const QStringList &keys, qint64 maxKept,
                               QByteArray *kept, int *error);
    /// Numbers (from 1) of the lines whose quotes are not closed at their end.
    QVector<int> unclosedQuoteLines() const;

private:
    struct Line
    {
        QByteArray text; ///< without its line end
        QByteArray end;  ///< "\n", "\r\n", "\r" or nothing (the last line)
    };
    enum class Kind { Other, Section, Entry };
    struct Parsed
    {
        Kind kind = Kind::Other;
        QByteArray name;   ///< section name or entry key
        int valueFrom = 0; ///< Entry: where the value begins in the line
        int valueTo = 0;   ///< Entry: where it ends (a comment or the line end)
        bool unclosedQuote = false;
    };

    static Parsed parse(const QByteArray &line);
    static QString unescaped(const QByteArray &raw);
    static QByteArray escaped(const QString &text);

    /// Index of the lines holding the entry in the group, in file order.
    QVector<int> entryLines(const QByteArray &group, const QByteArray &key) const;
    void removeLine(int index);

    QVector<Line> m_lines;
};
