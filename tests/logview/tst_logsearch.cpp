/*
 * Checks the search of a whole log file in two layers. The scanner is called directly and walks a
 * generated log match by match, forwards and backwards, and both walks must equal a plain
 * line-by-line reading of the same bytes. LogSearch is started and then awaited in the event loop,
 * since its result arrives as a signal; those tests cover going round the end, progress and
 * cancelling. Each test works on a fresh temporary log that init makes and open fills.
 */
#include "logview/logsearch.h"
#include "templogfile.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The byte range of one line. The end lies past the "\n", so it is also the begin of the next
// line; an unfinished last line ends at the file size.
struct Expected
{
    qint64 begin;
    qint64 end;
};

// Every line the rule accepts, by a plain reading of the bytes.
QVector<Expected> reference(const QByteArray &file, const QString &needle, const LogFilter &filter)
{
    QVector<Expected> found;
    const QString folded = LogLine::fold(needle);
    int from = 0;
    while (from < file.size()) {
        // For "ab\ncd" the first pass gives nl 2, to 3 and the text "ab"; the second gives nl -1
        // and to 5, so the unfinished "cd" is read too. A "\r" before the "\n" stays in the text.
        const int nl = file.indexOf('\n', from);
        const int to = nl < 0 ? file.size() : nl + 1;
        const QByteArray bytes = file.mid(from, (nl < 0 ? to : nl) - from);
        const QString text = LogLine::decode(bytes.constData(), bytes.size());
        if (LogLine::contains(text, folded) && filter.accepts(text, LogLine::level(text)))
            found.append({from, to});
        from = to;
    }
    return found;
}

// 400 CR LF lines with others mixed in at uneven steps, so that the same text turns up at many
// different offsets. The steps add 11, 8 and 5 lines; with the long line and the unfinished last
// one, "erro" in any case stands in 11 + 5 + 1 + 1 = 18 lines.
QByteArray driverLog()
{
    QByteArray log;
    for (int i = 0; i < 400; ++i) {
        log += "2024-05-02 08:" + QByteArray::number(10 + i % 50) + ":00 INFO Lote " + QByteArray::number(i) + " enviado\r\n";
        if (i % 37 == 5)
            log += "2024-05-02 08:00:00 ERRO falha na comunica\xc3\xa7\xc3\xa3o com a SEFAZ\r\n";
        // The bytes e7 e3 are not valid UTF-8, so this line can only be matched if it is decoded
        // as Latin-1, in a file that also holds UTF-8 lines.
        if (i % 53 == 7)
            log += "2024-05-02 08:00:00 AVISO comunica\xe7\xe3o lenta (Latin-1)\n";
        if (i % 91 == 3)
            log += "2024-05-02 08:00:00 INFO erro de digita\xc3\xa7\xc3\xa3o corrigido\n";
    }
    // Longer than the small chunks: a match must name the whole line, wherever the chunk edge falls.
    log += "2024-05-02 08:00:00 INFO " + QByteArray(300, '.') + " erro " + QByteArray(300, '\xe4') + "\n";
    return log + "ultima linha sem fim ERRO";
}

} // namespace

// The search of a whole file, by the same rule as the filter.
class TestLogSearch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void findsEveryMatchInOrder_data();
    void findsEveryMatchInOrder();
    void goesRoundOnce_data();
    void goesRoundOnce();
    void progressAndCancel();

private:
    // Needs the log that init made for the running test.
    QSharedPointer<const LogFile> open(const QByteArray &content) { return m_log->write(content); }
    QScopedPointer<TempLogFile> m_log;
};

// Qt Test calls this before every data row as well, so no row sees the file of another.
void TestLogSearch::init()
{
    m_log.reset(new TempLogFile);
    QVERIFY(m_log->isValid());
}

void TestLogSearch::findsEveryMatchInOrder_data()
{
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("problemsOnly");
    QTest::addColumn<QString>("filterText");
    QTest::addColumn<int>("chunk");

    // Small chunks put line boundaries and chunk edges everywhere.
    for (int chunk : {64, 97, 1000, int(LogScanner::kChunkSize)}) {
        const QByteArray c = " /" + QByteArray::number(chunk);
        QTest::newRow(QByteArray("ascii, any case" + c).constData()) << "erro" << false << "" << chunk;
        // A UTF-8 needle finds the UTF-8 lines and the Latin-1 ones.
        QTest::newRow(QByteArray("accents in both encodings" + c).constData()) << "COMUNICAÇÃO" << false << "" << chunk;
        QTest::newRow(QByteArray("no ascii at all" + c).constData()) << "çã" << false << "" << chunk;
        QTest::newRow(QByteArray("only errors and warnings" + c).constData()) << "erro" << true << "" << chunk;
        QTest::newRow(QByteArray("with a filter text" + c).constData()) << "2024" << false << "lote 1" << chunk;
        QTest::newRow(QByteArray("nowhere" + c).constData()) << "nada disso" << false << "" << chunk;
        // Longer than the part compared first: the rest is checked on the line.
        QTest::newRow(QByteArray("a long needle" + c).constData()) << "2024-05-02 08:00:00 ERRO falha na comunicação" << false << "" << chunk;
        // Differs from the ERRO lines only in its last character, "s" where they have a space, so
        // a scanner that skipped the check of the rest would report false matches.
        QTest::newRow(QByteArray("a long near-miss" + c).constData()) << "2024-05-02 08:00:00 ERRO falhas" << false << "" << chunk;
    }
}

void TestLogSearch::findsEveryMatchInOrder()
{
    QFETCH(QString, needle);
    QFETCH(bool, problemsOnly);
    QFETCH(QString, filterText);
    QFETCH(int, chunk);
    const QByteArray content = driverLog();
    const auto file = open(content);
    QVERIFY(file);
    const LogFilter filter(filterText, problemsOnly);
    const QVector<Expected> expected = reference(content, needle, filter);
    const LogScanner scanner(needle, filter, chunk);

    // Forwards from the start, each search after the last match.
    QVector<Expected> forwards;
    for (qint64 from = 0;;) {
        const LogMatch m = scanner.find(*file, from, content.size(), true);
        if (!m.found)
            break;
        forwards.append({m.begin, m.end});
        // Going on from the end of the match, not its begin, keeps the same line from being found
        // again.
        from = m.end;
    }
    // Backwards from the end, each search before the last match.
    QVector<Expected> backwards;
    for (qint64 to = content.size();;) {
        const LogMatch m = scanner.find(*file, 0, to, false);
        if (!m.found)
            break;
        // Matches come last first here; prepending brings them into file order, so one comparison
        // serves both directions.
        backwards.prepend({m.begin, m.end});
        to = m.begin;
    }
    for (const QVector<Expected> *got : {&forwards, &backwards}) {
        // The sizes must agree first: a failed QCOMPARE returns, so at(i) below stays in range.
        QCOMPARE(got->size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(got->at(i).begin, expected.at(i).begin);
            QCOMPARE(got->at(i).end, expected.at(i).end);
        }
    }
}

void TestLogSearch::goesRoundOnce_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("wrapped");

    // Lines: 0 "alvo um", 1 "x", 2 "alvo dois", 3 "x"; each 10 bytes with its "\n".
    QTest::newRow("forward, ahead") << true << qint64(10) << 2 << false;
    QTest::newRow("forward, round from the end") << true << qint64(30) << 0 << true;
    QTest::newRow("backward, behind") << false << qint64(30) << 2 << false;
    QTest::newRow("backward from the end") << false << qint64(40) << 2 << false;
    QTest::newRow("backward, round from the start") << false << qint64(0) << 2 << true;
    QTest::newRow("backward, round past the start") << false << qint64(10) << 0 << false;
}

void TestLogSearch::goesRoundOnce()
{
    QFETCH(bool, forward);
    QFETCH(qint64, from);
    QFETCH(int, line);
    QFETCH(bool, wrapped);
    const auto file = open("alvo um  \nx        \nalvo dois\nx        \n");
    QVERIFY(file);
    LogSearch search;
    QSignalSpy finished(&search, &LogSearch::finished);
    QVERIFY(finished.isValid());
    search.start(file, from, 40, forward, QStringLiteral("ALVO"), LogFilter());
    // The search must still be running when start returns: wait below only sees a signal sent
    // after it begins.
    QVERIFY(search.isRunning());
    QVERIFY(finished.wait(5000));
    QVERIFY(!search.isRunning());
    const LogMatch match = finished.at(0).at(0).value<LogMatch>();
    QVERIFY(match.found);
    QCOMPARE(match.begin, qint64(line) * 10);
    QCOMPARE(match.end, qint64(line) * 10 + 10);
    QCOMPARE(finished.at(0).at(1).toBool(), wrapped);
}

// A long search reports progress and ends with nothing found; a cancelled one reports nothing.
void TestLogSearch::progressAndCancel()
{
    {
        // The inner block closes this handle before the log is opened for the search.
        QFile f(m_log->path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Sparse: half a gigabyte of zero bytes that take no disk space.
        QVERIFY(f.resize(qint64(512) << 20));
    }
    const auto file = m_log->open();
    QVERIFY(file);

    LogSearch search;
    QSignalSpy progress(&search, &LogSearch::progressChanged);
    QSignalSpy finished(&search, &LogSearch::finished);
    QVERIFY(progress.isValid() && finished.isValid());
    search.start(file, 0, file->size(), true, QStringLiteral("ERRO"), LogFilter());
    QVERIFY(finished.wait(60000));
    QVERIFY(!finished.at(0).at(0).value<LogMatch>().found);
    QVERIFY(progress.count() >= 2);
    for (int i = 1; i < progress.count(); ++i)
        QVERIFY(progress.at(i).at(0).toDouble() >= progress.at(i - 1).at(0).toDouble());
    QCOMPARE(progress.last().at(0).toDouble(), 1.0);

    // Empties the spy, so that the count of 0 below speaks of the cancelled search alone.
    finished.clear();
    search.start(file, 0, file->size(), true, QStringLiteral("ERRO"), LogFilter());
    search.cancel();
    QVERIFY(!search.isRunning());
    // Gives a result that was already queued when cancel was called its chance to arrive.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 0);
}

QTEST_GUILESS_MAIN(TestLogSearch)
#include "tst_logsearch.moc"
