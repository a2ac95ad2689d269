/*
 * Checks LogBlockReader by walking real files in both directions and comparing its rows with a
 * simple split of the same bytes. Each test writes its content through a fresh TempLogFile, gets
 * it back as a shared LogFile and builds a reader with a chosen block size. The walks feed the
 * begin or end of one block back in as the next position, so neighbouring blocks have to meet
 * without gap or overlap. Two further tests cover a run too long for one row and a file shortened
 * after it was opened.
 */
#include "logview/logblockreader.h"
#include "logview/logline.h"
#include "templogfile.h"

#include <QFile>
#include <QtTest>

namespace {

// One expected row. The range from begin up to end counts the line end, the text leaves it out:
// "a\nb" gives "a" at 0 to 2 and "b" at 2 to 3.
struct Line
{
    QString text;
    qint64 begin;
    qint64 end;
};

// The file's lines as a plain reading of its bytes gives them.
QVector<Line> reference(const QByteArray &file)
{
    QVector<Line> lines;
    int from = 0;
    while (from < file.size()) {
        // With no newline left, the rest of the file is the last line. A final newline adds no
        // empty line after it.
        int nl = file.indexOf('\n', from);
        const int to = nl < 0 ? file.size() : nl + 1;
        const QByteArray bytes = file.mid(from, (nl < 0 ? to : nl) - from);
        lines.append({LogLine::decode(bytes.constData(), bytes.size()), from, to});
        from = to;
    }
    return lines;
}

QByteArray numbered(int count, const char *end, int width = 0)
{
    // Unpadded numbers make the lines grow: with "\n" they take 32 bytes for 0 to 9, 34 up to 99,
    // then 36. Block edges so fall at changing places within them.
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "2024-05-02 08:00:" + QByteArray::number(i).rightJustified(width, '0') + " INFO linha " + QByteArray::number(i) + end;
    return bytes;
}

} // namespace

// Blocks of whole lines, backwards and forwards, over real files.
class TestLogBlockReader : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so every row starts with a
    // new file.
    void init();
    void blocksMeetAtLineBoundaries_data();
    void blocksMeetAtLineBoundaries();
    void longerThanARow();
    void truncatedUnderneath();

private:
    QSharedPointer<const LogFile> open(const QByteArray &content) { return m_log->write(content); }
    QScopedPointer<TempLogFile> m_log;
};

void TestLogBlockReader::init()
{
    m_log.reset(new TempLogFile);
    QVERIFY(m_log->isValid());
}

void TestLogBlockReader::blocksMeetAtLineBoundaries_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("blockSize");

    const QByteArray mib(LogLine::kMaxLength, 'x');
    for (int block : {64, 100, 257, 4096}) {
        const QByteArray size = " /" + QByteArray::number(block);
        QTest::newRow(QByteArray("lf" + size).constData()) << numbered(300, "\n") << block;
        // Every block size lands some boundaries between "\r" and "\n".
        QTest::newRow(QByteArray("crlf" + size).constData()) << numbered(300, "\r\n") << block;
        QTest::newRow(QByteArray("no final newline" + size).constData()) << QByteArray(numbered(50, "\n") + "the last line") << block;
        // Eleven bytes, eight rows: "a", "b" and six empty ones, of which "\r\n" is one, two bytes
        // long.
        QTest::newRow(QByteArray("empty lines" + size).constData()) << QByteArray("\n\na\n\n\r\n\nb\n\n") << block;
        // Encoding is chosen line by line. The third line holds a valid UTF-8 pair and then a lone
        // Latin-1 byte, so all of it is read as Latin-1.
        QTest::newRow(QByteArray("latin-1 and utf-8 per line" + size).constData())
            << QByteArray("comunica\xc3\xa7\xc3\xa3o ok\ncomunica\xe7\xe3o ERRO\n\xc3\xa7\xe7\n" + numbered(20, "\n")) << block;
    }
    QTest::newRow("one line, no newline") << QByteArray("abc") << 64;
    QTest::newRow("empty file") << QByteArray() << 64;
    // The longest row there is, with either line end, between short lines: whole.
    QTest::newRow("1 MiB line") << QByteArray("before\n" + mib + "\nafter\n") << 4096;
    QTest::newRow("1 MiB line, crlf") << QByteArray("before\r\n" + mib + "\r\nafter\r\n") << 4096;
    QTest::newRow("1 MiB line, first") << QByteArray(mib + "\nafter\n") << 64;
    // Reading backwards starts inside the long line itself, with no newline at the end of the file
    // to stop at.
    QTest::newRow("1 MiB line, last, no newline") << QByteArray("before\n" + mib) << 100000;
}

void TestLogBlockReader::blocksMeetAtLineBoundaries()
{
    QFETCH(QByteArray, content);
    QFETCH(int, blockSize);
    const auto file = open(content);
    QVERIFY(file);
    const LogBlockReader reader(file, blockSize);
    const QVector<Line> expected = reference(content);
    const qint64 size = content.size();
    // Never the whole file: at most a block, or one long line and its neighbours.
    const qint64 mostPerBlock = qMax<qint64>(blockSize, LogLine::kMaxLength + 3);

    // Backwards from the end to the first line.
    QVector<Line> backwards;
    qint64 end = size;
    int blocks = 0;
    while (end > 0) {
        const LogBlock block = reader.readBefore(end);
        QVERIFY(!block.failed);
        QCOMPARE(block.end, end);
        // Each pass has to move towards the start; a block that did not would keep this loop
        // running forever.
        QVERIFY2(block.begin < end, "no progress");
        QVERIFY(end - block.begin <= mostPerBlock);
        QVector<Line> rows;
        for (const LogRow &r : block.rows)
            rows.append({r.text, r.begin, r.end});
        // The block's range has to be that of its rows, as the next read starts from block.begin
        // and would skip any bytes left without a row.
        QCOMPARE(rows.constFirst().begin, block.begin);
        QCOMPARE(rows.constLast().end, block.end);
        // Blocks come last first, while the rows inside each are in file order, so whole blocks go
        // in front.
        backwards = rows + backwards;
        end = block.begin;
        ++blocks;
    }
    // An empty file enters neither loop; this call and the one at the end of the file are its only
    // reads.
    QCOMPARE(reader.readBefore(0).rows.size(), 0);

    // Forwards from the start to the end.
    QVector<Line> forwards;
    qint64 begin = 0;
    while (begin < size) {
        const LogBlock block = reader.readFrom(begin, size);
        QVERIFY(!block.failed);
        QCOMPARE(block.begin, begin);
        QVERIFY2(block.end > begin, "no progress");
        QVERIFY(block.end - begin <= mostPerBlock);
        for (const LogRow &r : block.rows)
            forwards.append({r.text, r.begin, r.end});
        begin = block.end;
    }
    QCOMPARE(reader.readFrom(size, size).rows.size(), 0);

    for (const QVector<Line> *got : {&backwards, &forwards}) {
        // The sizes are compared first because a failed check leaves the test, which keeps at(i)
        // in range below.
        QCOMPARE(got->size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(got->at(i).text, expected.at(i).text);
            QCOMPARE(got->at(i).begin, expected.at(i).begin);
            QCOMPARE(got->at(i).end, expected.at(i).end);
        }
    }
    // Guards against one read returning everything. 300 lines with "\n" are 10580 bytes, so this
    // applies for blocks of 64, 100 and 257, but not for 4096, where the limit is 16384.
    if (size > blockSize * 4)
        QVERIFY(blocks > 1);
}

// A run without line ends longer than a row: pieces that still tile the file.
void TestLogBlockReader::longerThanARow()
{
    const QByteArray content = "head\n" + QByteArray(LogLine::kMaxLength * 2 + 10, 'z') + "\ntail\n";
    const auto file = open(content);
    QVERIFY(file);
    const LogBlockReader reader(file, 4096);
    // The pieces may be cut at different places in each direction, so only their tiling and length
    // are checked, not a fixed list of rows.
    for (bool backwards : {true, false}) {
        qint64 pos = backwards ? content.size() : 0;
        qint64 covered = 0;
        int rows = 0;
        while (backwards ? pos > 0 : pos < content.size()) {
            const LogBlock block = backwards ? reader.readBefore(pos) : reader.readFrom(pos, content.size());
            QVERIFY(!block.failed && block.begin < block.end);
            qint64 at = block.begin;
            for (const LogRow &r : block.rows) {
                // Each row has to begin where the one before it ended, the first at the block's
                // begin.
                QCOMPARE(r.begin, at);
                QVERIFY(r.text.size() <= LogLine::kMaxLength);
                at = r.end;
                ++rows;
            }
            QCOMPARE(at, block.end);
            covered += block.end - block.begin;
            pos = backwards ? block.begin : block.end;
        }
        QCOMPARE(covered, qint64(content.size()));
        // The run is ten characters longer than two full rows, so it needs at least three pieces;
        // "head" and "tail" make five.
        QVERIFY(rows >= 5);
    }
}

// History of a file truncated since: a failure, not other lines.
void TestLogBlockReader::truncatedUnderneath()
{
    const auto file = open(numbered(100, "\n"));
    QVERIFY(file);
    // Shortened only after opening: the file had 3380 bytes, so the offsets read below were inside
    // it then and are now past its 10 bytes.
    QVERIFY(QFile::resize(m_log->path(), 10));
    const LogBlockReader reader(file, 256);
    QVERIFY(reader.readBefore(2000).failed);
    QVERIFY(reader.readFrom(1000, 2000).failed);
}

QTEST_GUILESS_MAIN(TestLogBlockReader)
#include "tst_logblockreader.moc"
