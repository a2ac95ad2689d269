/*
 * Feeds strings to TerminalText::escaped and compares each result with the text a terminal should
 * show. The data method fills a table with one named row per case, and the test method runs once
 * for each row, so a new case needs only a new row.
 */
#include "terminaltext.h"

#include <QtTest>

/// Driver text is shown with its control characters escaped, and otherwise
/// exactly as it came.
class tst_TerminalText : public QObject
{
    Q_OBJECT

private slots:
    void escaped_data();
    void escaped();
};

void tst_TerminalText::escaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // left as they are
    QTest::newRow("plain") << QStringLiteral("SAT em operação") << QStringLiteral("SAT em operação");
    QTest::newRow("tab and newline") << QStringLiteral("a\tb\nc") << QStringLiteral("a\tb\nc");
    // These are a real backslash and the letters x1b, not an ESC. Backslashes are not doubled, so
    // this text looks the same as an escaped ESC: the output is for reading, not for turning back.
    QTest::newRow("backslash") << QStringLiteral("C:\\x1b") << QStringLiteral("C:\\x1b");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("beyond C1") << QStringLiteral("\u00a0é€😀") << QStringLiteral("\u00a0é€😀");
    // shown escaped
    QTest::newRow("ESC clearing the screen") << QStringLiteral("\x1b[2Jx") << QStringLiteral("\\x1b[2Jx");
    QTest::newRow("NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << QStringLiteral("a\\0b");
    QTest::newRow("lone CR") << QStringLiteral("ok\rcompleted {}") << QStringLiteral("ok\\rcompleted {}");
    // Only the CR is escaped; the LF after it stays a real line break.
    QTest::newRow("CR LF") << QStringLiteral("a\r\n") << QStringLiteral("a\\r\n");
    QTest::newRow("bell and backspace") << QStringLiteral("\a\b") << QStringLiteral("\\x07\\x08");
    QTest::newRow("vertical tab, form feed") << QStringLiteral("\v\f") << QStringLiteral("\\x0b\\x0c");
    QTest::newRow("unit separator") << QStringLiteral("\x1f") << QStringLiteral("\\x1f");
    QTest::newRow("DEL") << QStringLiteral("\x7f") << QStringLiteral("\\x7f");
    QTest::newRow("C1 CSI") << QStringLiteral("\u009b2J") << QStringLiteral("\\u009b2J");
    QTest::newRow("C1 first and last") << QStringLiteral("\u0080\u009f") << QStringLiteral("\\u0080\\u009f");
    QTest::newRow("OSC setting the title") << QStringLiteral("\x1b]0;pwned\x07") << QStringLiteral("\\x1b]0;pwned\\x07");
}

void tst_TerminalText::escaped()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(TerminalText::escaped(text), shown);
}

QTEST_GUILESS_MAIN(tst_TerminalText)
#include "tst_terminaltext.moc"
