/*
 * Pins down the static functions of LogLine with tables of input and expected result. Each test
 * function reads the rows of its _data partner: bytes to text, text to level, text and needle to a
 * position, and text to markup. Searching and styling take a needle that has already been through
 * fold(), while the line is passed as it stands. Since the tests share no state, they can run in
 * any order.
 */
#include "logview/logline.h"

#include <QtTest>

// One line of a log: its text from bytes, its level, the filter's matching rule.
class TestLogLine : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void level_data();
    void level();
    void contains_data();
    void contains();
    void styled_data();
    void styled();
};

void TestLogLine::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    // Valid UTF-8 is UTF-8; anything else is Latin-1, never a replacement character.
    QTest::newRow("ascii") << QByteArray("2024-05-02 INFO ok") << QStringLiteral("2024-05-02 INFO ok");
    QTest::newRow("utf-8") << QByteArray("comunica\xc3\xa7\xc3\xa3o \xe2\x82\xac") << QStringLiteral("comunicação €");
    QTest::newRow("latin-1") << QByteArray("comunica\xe7\xe3o n\xba 5") << QStringLiteral("comunicação nº 5");
    QTest::newRow("4-byte utf-8") << QByteArray("\xf0\x9f\x98\x80") << QString::fromUtf8("\xf0\x9f\x98\x80");
    // "\xc3" announces a second byte that never comes, so the line is not UTF-8 and the byte shows
    // as its Latin-1 letter.
    QTest::newRow("utf-8 cut short") << QByteArray("a\xc3") << QStringLiteral("aÃ");
    // These two bytes would spell "/" (U+002F), which UTF-8 allows only as a single byte.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf") << QStringLiteral("À¯");
    // Decoded by the bit pattern this would be U+D800, half of a surrogate pair, which UTF-8 does
    // not allow.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QString::fromLatin1("\xed\xa0\x80");
    // The bit pattern gives U+110000, the first value past the end of Unicode.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString::fromLatin1("\xf4\x90\x80\x80");
    // The choice is made for the whole line: the lone "\xe7" turns the valid pair before it into
    // two Latin-1 letters as well.
    QTest::newRow("utf-8 then latin-1 in one line") << QByteArray("\xc3\xa7 \xe7") << QStringLiteral("Ã§ ç");
    // One "\r" of a "\r\n" line end is dropped, no more.
    QTest::newRow("cr") << QByteArray("a\r") << QStringLiteral("a");
    QTest::newRow("two cr") << QByteArray("a\r\r") << QStringLiteral("a\r");
    // The length is given because a plain C string would end at the zero byte.
    QTest::newRow("nul") << QByteArray("a\0b", 3) << QString::fromLatin1("a\0b", 3);
    // The deciding byte comes last, at index 37, so a good start must not settle the encoding.
    QTest::newRow("long ascii then latin-1") << QByteArray(QByteArray(37, 'x') + "\xe9") << QString(QString(37, QLatin1Char('x')) + QStringLiteral("é"));
}

void TestLogLine::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(LogLine::decode(bytes.constData(), bytes.size()), text);
    QVERIFY(!LogLine::decode(bytes.constData(), bytes.size()).contains(QChar(QChar::ReplacementCharacter)));
}

void TestLogLine::level_data()
{
    QTest::addColumn<QString>("line");
    // Levels travel as int, so the enum needs no metatype declaration to be a test column.
    QTest::addColumn<int>("level");

    QTest::newRow("none") << "2024-05-02 08:00:01 INFO Lote enviado" << int(LogLine::Level::None);
    QTest::newRow("ERRO") << "08:00:01 [ERRO] falha na comunicação" << int(LogLine::Level::Error);
    QTest::newRow("ERROR") << "08:00:01 ERROR: timeout" << int(LogLine::Level::Error);
    QTest::newRow("AVISO") << "08:00:01 AVISO certificado vence em 5 dias" << int(LogLine::Level::Warning);
    QTest::newRow("WARN") << "08:00:01 WARN retry" << int(LogLine::Level::Warning);
    QTest::newRow("WARNING") << "WARNING: disk" << int(LogLine::Level::Warning);
    // The graver level wins even when its word comes second.
    QTest::newRow("error outranks warning") << "AVISO then ERRO" << int(LogLine::Level::Error);
    // Whole words in capitals only: messages that mention errors are not errors.
    QTest::newRow("lower case") << "sem erro na transmissão" << int(LogLine::Level::None);
    // "ERRO" is followed by "S" and "WARN" by "ED", so neither is a whole word; the brackets and
    // the colon in the rows above do end one.
    QTest::newRow("inside a word") << "ERROS=0 WARNED" << int(LogLine::Level::None);
    QTest::newRow("capitalised") << "Erro ao ler" << int(LogLine::Level::None);
}

void TestLogLine::level()
{
    QFETCH(QString, line);
    QFETCH(int, level);
    QCOMPARE(int(LogLine::level(line)), level);
}

void TestLogLine::contains_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("needle");
    // Index of the first match in the line, or -1 for none.
    QTest::addColumn<int>("at");

    QTest::newRow("same case") << "falha ERRO 42" << "ERRO" << 6;
    QTest::newRow("ascii case") << "falha ERRO 42" << "erro" << 6;
    QTest::newRow("latin-1 case") << "COMUNICAÇÃO" << "comunicação" << 0;
    QTest::newRow("not there") << "falha" << "erro" << -1;
    QTest::newRow("empty needle") << "falha" << "" << 0;
    QTest::newRow("longer than line") << "ab" << "abc" << -1;
    // "err" matches at 0 and fails on the fourth letter, which is itself the start of the real
    // match at 3.
    QTest::newRow("after a near miss") << "errerro" << "erro" << 3;
    // Long needles: a table, and near-misses at every position of a long line.
    const QString as = QString(200000, QLatin1Char('a'));
    QTest::newRow("long needle, case folded") << QString(as + QStringLiteral("ÇB")) << QString(as.right(40) + QStringLiteral("çb"))
                                              << 200000 - 40;
    // Compared from the left, each of the 199001 possible positions matches 999 letters before it
    // fails, about 199 million steps for a naive search.
    QTest::newRow("a...ab in a...a") << as << QString(QString(999, QLatin1Char('a')) + QLatin1Char('b')) << -1;
    // The mirror case: here a naive comparison from the right end is the slow one.
    QTest::newRow("ba...a in a...a") << as << QString(QLatin1Char('b') + QString(999, QLatin1Char('a'))) << -1;
    // The first "aa" in the line is at 10000 and the needle has its own at 40, so the match starts
    // at 9960. Every earlier start on an "a" agrees for 40 letters or more before failing.
    QTest::newRow("periodic needle") << QString(QStringLiteral("ab").repeated(5000) + QStringLiteral("aab").repeated(30))
                                     << QString(QStringLiteral("ab").repeated(20) + QStringLiteral("aab")) << 10000 - 40;
}

void TestLogLine::contains()
{
    QFETCH(QString, line);
    QFETCH(QString, needle);
    QFETCH(int, at);
    // Only the needle is folded here; the search has to fold the line's characters itself.
    QCOMPARE(LogLine::indexOf(line, LogLine::fold(needle)), at);
    const LogLine::Matcher matcher(LogLine::fold(needle));
    QCOMPARE(matcher.indexIn(line), at);
    // A stop request already made: nothing is found, whatever the line holds.
    const std::atomic<bool> stop{true};
    // Shorter lines are left out, so nothing is asked of a stop request there. Of the long rows,
    // the case-folded one shows the effect: it gives 199960 without the request.
    if (line.size() > 65536)
        QCOMPARE(matcher.indexIn(line, 0, &stop), -1);
}

void TestLogLine::styled_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<QString>("markup");

    const QString red = QStringLiteral("<b><font color=\"#C62828\">");
    const QString orange = QStringLiteral("<b><font color=\"#E65100\">");
    const QString hit = QStringLiteral("<u><b><font color=\"#1A237E\">");
    const QString endWord = QStringLiteral("</font></b>");
    // Closes in the reverse order of hit, so that the tags nest properly.
    const QString endHit = QStringLiteral("</font></b></u>");

    QTest::newRow("plain, escaped") << "a<b>&c" << "" << 100 << "a&lt;b&gt;&amp;c";
    // Rich text folds a run of spaces into one, so those after the first become non-breaking.
    QTest::newRow("columns kept") << "a   b" << "" << 100 << "a &nbsp;&nbsp;b";
    auto m = [](std::initializer_list<QString> parts) {
        QString joined;
        for (const QString &p : parts)
            joined += p;
        return joined;
    };
    QTest::newRow("level words") << "ERRO x AVISO" << "" << 100
                                 << m({red, QStringLiteral("ERRO"), endWord, QStringLiteral(" x "), orange,
                                       QStringLiteral("AVISO"), endWord});
    // The second word is both a level and a hit, so the hit's tags go inside the red ones; the
    // lower case one is only a hit.
    QTest::newRow("hits") << "erro e ERRO" << "erro" << 100
                          << m({hit, QStringLiteral("erro"), endHit, QStringLiteral(" e "), red, hit,
                                QStringLiteral("ERRO"), endHit, endWord});
    // A hit across the end of a level word stays inside it and goes on after it.
    QTest::newRow("hit across a word") << "ERRO!" << "RO!" << 100
                                       << m({red, QStringLiteral("ER"), hit, QStringLiteral("RO"), endHit, endWord,
                                             hit, QStringLiteral("!"), endHit});
    // maxChars counts characters of the line, not of the markup: three of six are kept and the
    // note reports the other three.
    QTest::newRow("cut") << "abcdef" << "" << 3
                         << QStringLiteral("abc <i>… (+3 caracteres; copie a linha para vê-la inteira)</i>");
}

void TestLogLine::styled()
{
    QFETCH(QString, line);
    QFETCH(QString, needle);
    QFETCH(int, maxChars);
    QFETCH(QString, markup);
    QCOMPARE(LogLine::styled(line, LogLine::fold(needle), maxChars), markup);
}

// No application object is created, as these functions are tested without an event loop.
QTEST_APPLESS_MAIN(TestLogLine)
#include "tst_logline.moc"
