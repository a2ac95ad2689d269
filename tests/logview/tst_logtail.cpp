/*
 * Checks which bytes LogTail::read gives for the end of a file. Each row of lastLines is written
 * to a temporary file and read with a small and a large block size, which must give the same text.
 * The start is chosen by a number of lines or, with lines -1, by a byte offset; a filter and a
 * limit on the held bytes narrow the result further. The last test sets the stop flag before the
 * call and expects an empty, stopped result.
 */
#include "logview/logfile.h"
#include "logview/logtail.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

// The last lines of a file as orv-tools-cli tail prints them first.
class TestLogTail : public QObject
{
    Q_OBJECT

private slots:
    void lastLines_data();
    void lastLines();
    void stopRequestEndsIt_data();
    void stopRequestEndsIt();
};

namespace {

// The LogFile has to work on its own duplicate, because the descriptor opened here is closed
// before it is returned.
QSharedPointer<const LogFile> fileOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const QSharedPointer<const LogFile> file = LogFile::duplicate(fd);
    ::close(fd);
    return file;
}

// Lines "linha 0", "linha 1" and so on; those whose number ends in 3 also carry " ERRO". So
// numbered(100) has ten such lines, from 3 to 93.
QByteArray numbered(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "linha " + QByteArray::number(i) + (i % 10 == 3 ? " ERRO" : "") + '\n';
    return bytes;
}

} // namespace

void TestLogTail::lastLines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("lines");
    QTest::addColumn<qint64>("from");     // with lines -1
    QTest::addColumn<QString>("grep");
    QTest::addColumn<qint64>("maxHeld");
    QTest::addColumn<QByteArray>("expected");
    // True only when maxHeld ended the reading early. A file with too few lines, or a long line
    // cut into rows, leaves it false.
    QTest::addColumn<bool>("limited");

    const QByteArray cut = LogTail::kCutMark;
    const qint64 big = LogTail::kMaxHeld;
    QTest::newRow("empty file") << QByteArray() << 5 << qint64(0) << QString() << big << QByteArray() << false;
    QTest::newRow("-n 0") << numbered(5) << 0 << qint64(0) << QString() << big << QByteArray() << false;
    QTest::newRow("-n 2") << numbered(5) << 2 << qint64(0) << QString() << big << QByteArray("linha 3 ERRO\nlinha 4\n") << false;
    QTest::newRow("more than the file holds") << numbered(3) << 99999999 << qint64(0) << QString() << big << numbered(3) << false;
    // Line ends as the view reads them: CR LF, no final line end, Latin-1 to UTF-8, empty lines kept.
    QTest::newRow("crlf, unfinished, latin-1") << QByteArray("a\r\n\ncomunica\xe7\xe3o\r\nsem fim") << 4 << qint64(0) << QString()
                                               << big << QByteArray("a\n\ncomunica\xc3\xa7\xc3\xa3o\nsem fim\n") << false;
    // The first view: lines that begin at or after from; at least the newest.
    QTest::newRow("from, whole lines only") << QByteArray("first\nsecond\nthird\n") << -1 << qint64(3) << QString() << big
                                            << QByteArray("second\nthird\n") << false;
    // "second" begins at byte 6, and an offset exactly on a line start includes that line. The
    // offset 3 above falls inside "first", which is left out.
    QTest::newRow("from, a line start") << QByteArray("first\nsecond\nthird\n") << -1 << qint64(6) << QString() << big
                                        << QByteArray("second\nthird\n") << false;
    // No line begins at or after 8, since the newest one starts at 6; it is given whole rather
    // than nothing.
    QTest::newRow("from, inside the newest") << QByteArray("first\nsecond line\n") << -1 << qint64(8) << QString() << big
                                             << QByteArray("second line\n") << false;
    // Filtered: the last matching lines however far back.
    QTest::newRow("--grep erro -n 2") << numbered(100) << 2 << qint64(0) << QStringLiteral("erro") << big
                                      << QByteArray("linha 83 ERRO\nlinha 93 ERRO\n") << false;
    QTest::newRow("--grep, none") << numbered(100) << 2 << qint64(0) << QStringLiteral("nada") << big << QByteArray() << false;
    // The most it holds reached before the lines asked for: fewer lines, said so.
    QTest::newRow("held limit") << numbered(100) << 1000 << qint64(0) << QString() << qint64(24)
                                << QByteArray("ha 97\nlinha 98\nlinha 99\n").prepend(cut) << true;
    // Only whole matching lines are kept here, with no cut mark. The three make 42 bytes and a
    // fourth would make 56, so with a filter the limit of 100 does not simply count the bytes
    // given.
    QTest::newRow("held limit, filtered") << numbered(100) << 1000 << qint64(0) << QStringLiteral("erro") << qint64(100)
                                          << QByteArray("linha 73 ERRO\nlinha 83 ERRO\nlinha 93 ERRO\n") << true;
    // A line longer than the longest row: in rows, each cut marked.
    const QByteArray longLine = QByteArray(LogLine::kMaxLength, 'x') + "yz";
    // One line of the file counts as one for -n even when it is given as two rows: the first ends
    // with the mark, the second begins with it.
    QTest::newRow("a line longer than a row, -n 1") << QByteArray("old\n" + longLine + '\n') << 1 << qint64(0) << QString() << big
                                                   << QByteArray(QByteArray(LogLine::kMaxLength, 'x') + cut + '\n' + cut + "yz\n") << false;
    // The offset lies inside the long line, so only its last kMaxLength characters come, as one
    // row: the mark stands for the two dropped at its front.
    QTest::newRow("the same, the first view") << QByteArray("old\n" + longLine + '\n') << -1 << qint64(longLine.size() - 10)
                                              << QString() << big << QByteArray(cut + longLine.right(LogLine::kMaxLength) + '\n') << false;
}

void TestLogTail::lastLines()
{
    QFETCH(QByteArray, content);
    QFETCH(int, lines);
    QFETCH(qint64, from);
    QFETCH(QString, grep);
    QFETCH(qint64, maxHeld);
    QFETCH(QByteArray, expected);
    QFETCH(bool, limited);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.log"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(content), qint64(content.size()));
    f.close();

    // Small blocks, so that lines cross them.
    for (int blockSize : {64, 256 * 1024}) {
        LogTail::Options options;
        options.lines = lines;
        options.from = from;
        options.filter = LogFilter(grep, false);
        options.maxHeld = maxHeld;
        options.blockSize = blockSize;
        const LogTail tail = LogTail::read(fileOf(path), content.size(), options);
        QVERIFY(!tail.failed && !tail.stopped);
        // Comparing the lengths first reports a mismatch as two numbers, before the contents are
        // compared.
        QCOMPARE(tail.text.size(), expected.size());
        QVERIFY(tail.text == expected);
        QCOMPARE(tail.limited, limited);
    }
}

void TestLogTail::stopRequestEndsIt_data()
{
    QTest::addColumn<QString>("grep");
    // An empty filter and one that matches nothing are both tried, as the flag has to be obeyed in
    // either case.
    QTest::newRow("counting back") << QString();
    QTest::newRow("searching") << QStringLiteral("nada");
}

// A stop request already made: nothing read, nothing given.
void TestLogTail::stopRequestEndsIt()
{
    QFETCH(QString, grep);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.log"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(qint64(1) << 30));
    f.close();

    const std::atomic<bool> stop{true};
    LogTail::Options options;
    options.lines = 10;
    options.filter = LogFilter(grep, false);
    // Options holds only a pointer, so the flag must outlive the call to read.
    options.stop = &stop;
    const LogTail tail = LogTail::read(fileOf(path), qint64(1) << 30, options);
    QVERIFY(tail.stopped);
    QVERIFY(tail.text.isEmpty());
}

QTEST_GUILESS_MAIN(TestLogTail)
#include "tst_logtail.moc"
