/*
 * Feeds raw HTTP answers to HttpResponseParser, cut in different ways, and compares what the
 * parser ends up with. parse_data() holds the answers and the outcome expected of each; parse()
 * sends one of them through run() five times, with a fresh parser and other piece sizes each time,
 * and checks the Outcome that comes back. The last test drives a parser by hand, to look at the
 * memory it holds on both sides of the limit. The expected count of taken bytes pins where in an
 * answer the parser must stop.
 */
#include "client/httpresponseparser.h"
#include "deflate.h"

#include <QRandomGenerator>
#include <QtTest>

// The reader of the driver's HTTP answers: what it makes of each answer, the
// same however the bytes are cut into reads, and never more than its limit.
class tst_HttpResponseParser : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two by name: parse_data() runs first and fills the table, then parse()
    // runs once for each row.
    void parse_data();
    void parse();
    void bodyReleasedPastTheLimit();
};

namespace {

using State = HttpResponseParser::State;
using Failure = HttpResponseParser::Failure;

using TestSupport::compressed;
// windowBits follows zlib: 31 gives a gzip wrapper, 15 a zlib one and -15 bare deflate data.
QByteArray compress(const QByteArray &data, int windowBits) { return compressed(data, windowBits); }

// head must end with a line break, since the new header line is put straight behind it. The length
// is that of the bytes sent, so a compressed body is counted compressed.
QByteArray withLength(const QByteArray &head, const QByteArray &body)
{
    return head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// Copies of the values to compare, because the parser is gone once run() returns.
struct Outcome
{
    State state;
    Failure failure;
    int status;
    QByteArray body;
    bool keeps;
    qint64 used;
};

// Feeds raw in pieces of the given sizes (cycled), then ends the connection if asked.
Outcome run(const QByteArray &raw, qint64 limit, bool close, const QList<int> &pieces)
{
    HttpResponseParser parser(limit);
    qint64 used = 0;
    int at = 0;
    for (int i = 0; at < raw.size() && !parser.isDone() && !parser.isFailed(); ++i) {
        // at moves on by what was offered, not by what feed() took, so bytes left over by a parser
        // still running are not offered again. Piece sizes must be at least 1, or the loop would
        // not advance.
        const int n = qMin(pieces.at(i % pieces.size()), raw.size() - at);
        used += parser.feed(raw.constData() + at, n);
        at += n;
    }
    // Runs even when the loop stopped early, so a failure found before the close has to survive
    // finish(): "until close past the limit" still expects TooLarge, not Closed.
    if (close)
        parser.finish();
    return {parser.state(), parser.failure(), parser.statusCode(), parser.body(), parser.keepsConnection(), used};
}

} // namespace

// Lets the two enums travel in a QVariant, as the table columns and QFETCH need. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(HttpResponseParser::State)
Q_DECLARE_METATYPE(HttpResponseParser::Failure)

void tst_HttpResponseParser::parse_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("close");      // the connection ends after raw
    QTest::addColumn<State>("state");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keeps");      // the connection may carry another request
    QTest::addColumn<int>("used");        // bytes taken; -1: all of raw

    const qint64 big = 1 << 20;
    const QByteArray json = R"({"Code":"ConsultarSAT","Payload":"2|08000|SAT em operação||"})";
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const QByteArray answer = withLength(ok, json);
    const QByteArray chunkedHead = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // Two chunks: the first takes five bytes, the second the rest, its size in hex with an
    // extension behind it that must not upset the reading. json has 63 bytes, so that size is 58,
    // sent as 3a.
    const QByteArray chunks = chunkedHead + "5\r\n" + json.left(5) + "\r\n" + QByteArray::number(json.size() - 5, 16)
                              + ";name=x\r\n" + json.mid(5) + "\r\n0\r\n\r\n";

    // Framing
    QTest::newRow("length") << answer << big << false << State::Done << Failure::None << 200 << json << true << -1;
    // The parser must stop at the end of the first answer, whatever the cut, and leave the second
    // one untaken.
    QTest::newRow("second answer behind") << answer + answer << big << false << State::Done << Failure::None << 200
                                          << json << true << int(answer.size());
    QTest::newRow("chunked") << chunks << big << false << State::Done << Failure::None << 200 << json << true << -1;
    // 12 bytes behind the head: 3 for the size line, 5 for "abc" and its line end, 3 for "0" and
    // its line end, and the X that shows a trailer follows. The answer counts as done there, but
    // the unread trailer makes the connection unfit for another request.
    QTest::newRow("chunked with trailer")
        << QByteArray(chunkedHead + "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n") << big << false << State::Done << Failure::None
        << 200 << QByteArray("abc") << false << 12 + int(chunkedHead.size());
    // With neither a length nor chunks, the end of the connection is the end of the body. Hence
    // close is true, and the connection cannot be kept.
    QTest::newRow("until close") << QByteArray(ok + "\r\n" + json) << big << true << State::Done << Failure::None
                                 << 200 << json << false << -1;
    QTest::newRow("http/1.0") << withLength("HTTP/1.0 200 OK\r\n", json) << big << false << State::Done
                              << Failure::None << 200 << json << false << -1;
    QTest::newRow("connection close") << withLength(ok + "Connection: close\r\n", json) << big << false
                                      << State::Done << Failure::None << 200 << json << false << -1;
    // The interim answer must leave no trace: the status is that of the answer behind it.
    QTest::newRow("100 continue first") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n" + answer) << big << false
                                        << State::Done << Failure::None << 200 << json << true << -1;
    // A 204 has no body whatever its length says. A parser that believed the 9 would wait for
    // bytes that do not come, and not reach Done.
    QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n") << big << false
                         << State::Done << Failure::None << 204 << QByteArray() << true << -1;
    QTest::newRow("404 with body") << withLength("HTTP/1.1 404 Not Found\r\n", "falha") << big << false
                                   << State::Done << Failure::None << 404 << QByteArray("falha") << true << -1;
    QTest::newRow("bare line feeds") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 3\n\nabc") << big << false
                                     << State::Done << Failure::None << 200 << QByteArray("abc") << true << -1;

    // Content encodings
    QTest::newRow("gzip") << withLength(ok + "Content-Encoding: gzip\r\n", compress(json, 31)) << big << false
                          << State::Done << Failure::None << 200 << json << true << -1;
    QTest::newRow("deflate") << withLength(ok + "Content-Encoding: deflate\r\n", compress(json, 15)) << big << false
                             << State::Done << Failure::None << 200 << json << true << -1;
    // Same header as the row above, but without the zlib wrapper; both forms must be read under
    // the name "deflate".
    QTest::newRow("raw deflate") << withLength(ok + "Content-Encoding: deflate\r\n", compress(json, -15)) << big
                                 << false << State::Done << Failure::None << 200 << json << true << -1;
    // The last two bytes of chunkedHead are the blank line that ends the head. They are cut off so
    // that one more header fits in, and the blank line is put back behind it. The chunk size
    // counts compressed bytes.
    QTest::newRow("gzip chunked") << QByteArray(chunkedHead.left(chunkedHead.size() - 2) + "Content-Encoding: gzip\r\n\r\n"
                                                + QByteArray::number(compress(json, 31).size(), 16) + "\r\n"
                                                + compress(json, 31) + "\r\n0\r\n\r\n")
                                  << big << false << State::Done << Failure::None << 200 << json << true << -1;
    QTest::newRow("bad gzip") << withLength(ok + "Content-Encoding: gzip\r\n", "nothing like gzip") << big << false
                              << State::Failed << Failure::Corrupted << 200 << QByteArray() << false << -1;

    // Broken answers
    QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n") << big << false << State::Failed
                              << Failure::Malformed << 0 << QByteArray() << false << 5;
    // Three of ten bytes came. They stay readable in body() although the answer failed.
    QTest::newRow("closed mid-body") << QByteArray(ok + "Content-Length: 10\r\n\r\nabc") << big << true
                                     << State::Failed << Failure::Closed << 200 << QByteArray("abc") << false << -1;
    // The chunk itself is complete, but without the closing 0 chunk the body cannot be told from a
    // cut one.
    QTest::newRow("closed before the last chunk") << QByteArray(chunkedHead + "3\r\nabc\r\n") << big << true
                                                  << State::Failed << Failure::Closed << 200 << QByteArray("abc")
                                                  << false << -1;
    // ok has no blank line, so the head is unfinished; the status is known all the same, from the
    // first line.
    QTest::newRow("closed in the head") << QByteArray(ok) << big << true << State::Failed << Failure::Closed << 200
                                        << QByteArray() << false << -1;

    // The limit, on the body as held (inflated) and on the head
    const QByteArray kib(1024, 'x');
    // The limit is inclusive, and it is not shared with the head: head and body together are
    // longer than 1024 here.
    QTest::newRow("body at the limit") << withLength(ok, kib) << qint64(1024) << false << State::Done << Failure::None
                                       << 200 << kib << true << -1;
    // Fails on the head alone, before a body byte is taken: "Content-Length: 1025" and the two
    // line ends make the 24.
    QTest::newRow("declared past the limit") << withLength(ok, kib + 'x') << qint64(1024) << false << State::Failed
                                             << Failure::TooLarge << 200 << QByteArray() << false
                                             << int(ok.size()) + 24;
    QTest::newRow("until close past the limit") << QByteArray(ok + "\r\n" + kib + 'x') << qint64(1024) << true
                                                << State::Failed << Failure::TooLarge << 200 << QByteArray() << false
                                                << -1;
    // 401 in hex is 1025, one too many, so the size line (5 bytes) is enough to fail.
    QTest::newRow("chunk past the limit") << QByteArray(chunkedHead + "401\r\n" + kib + "x\r\n0\r\n\r\n")
                                          << qint64(1024) << false << State::Failed << Failure::TooLarge << 200
                                          << QByteArray() << false << int(chunkedHead.size()) + 5;
    // Each chunk fits by itself; the sum does not. The first takes 5 + 1024 + 2 bytes, and the
    // size line of the second 3 more: 1034.
    QTest::newRow("chunks past the limit") << QByteArray(chunkedHead + "400\r\n" + kib + "\r\n1\r\nx\r\n0\r\n\r\n")
                                           << qint64(1024) << false << State::Failed << Failure::TooLarge << 200
                                           << QByteArray() << false << int(chunkedHead.size()) + 1034;
    const QByteArray zeros(64 * 1024, '\0');
    // The compressed length is far below 4096, so the declared length gives no warning; the limit
    // has to be applied while inflating.
    QTest::newRow("gzip inflating past the limit")
        << withLength(ok + "Content-Encoding: gzip\r\n", compress(zeros, 31)) << qint64(4096) << false
        << State::Failed << Failure::TooLarge << 200 << QByteArray() << false << -1;
    QTest::newRow("gzip inflating to the limit")
        << withLength(ok + "Content-Encoding: gzip\r\n", compress(zeros, 31)) << qint64(zeros.size()) << false
        << State::Done << Failure::None << 200 << zeros << true << -1;
    // The header line runs past 1024 bytes, and byte 1025 is the one that fails it.
    QTest::newRow("head past the limit") << QByteArray("HTTP/1.1 200 OK\r\nX: " + kib + "\r\n\r\n") << qint64(1024)
                                         << false << State::Failed << Failure::TooLarge << 200 << QByteArray()
                                         << false << 1024 + 1;
}

void tst_HttpResponseParser::parse()
{
    QFETCH(QByteArray, raw);
    QFETCH(qint64, limit);
    QFETCH(bool, close);
    QFETCH(State, state);
    QFETCH(Failure, failure);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, keeps);
    QFETCH(int, used);

    // The fixed seed gives the same pieces, 1 to 39 bytes long, in each run, so a failure can be
    // repeated.
    QRandomGenerator random(42);
    QList<int> randomPieces;
    for (int i = 0; i < 50; ++i)
        randomPieces << int(random.bounded(1, 40));
    // The first cut is longer than raw, so qMin() hands everything over in one piece; the size
    // check at the end of the loop relies on this to recognise it.
    const QList<QList<int>> cuts = {{int(raw.size()) + 1}, {1}, {7}, {2, 3, 1000}, randomPieces};
    for (const QList<int> &pieces : cuts) {
        const Outcome o = run(raw, limit, close, pieces);
        const QByteArray where = "pieces of " + QByteArray::number(pieces.first());
        QVERIFY2(o.state == state, where.constData());
        QVERIFY2(o.failure == failure, where.constData());
        // The status of a malformed answer is left unchecked, so the 0 in the "not http" row is
        // not compared.
        if (state == State::Done || failure != Failure::Malformed)
            QCOMPARE(o.status, status);
        QCOMPARE(o.body, body);
        QVERIFY2(o.keeps == keeps, where.constData());
        // where a failure stops reading depends on the cut; a success never does
        if (state == State::Done || pieces.first() > raw.size())
            QCOMPARE(o.used, used < 0 ? qint64(raw.size()) : qint64(used));
    }
}

// Past the limit the body is dropped at once, not kept until the parser goes.
void tst_HttpResponseParser::bodyReleasedPastTheLimit()
{
    HttpResponseParser parser(1 << 20);
    const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    parser.feed(head);
    // 10000 in hex is the 65536 bytes that follow, so sixteen chunks make exactly the limit of 1
    // << 20.
    const QByteArray chunk = "10000\r\n" + QByteArray(0x10000, 'x') + "\r\n";
    for (int i = 0; i < 16; ++i)
        parser.feed(chunk);
    // The head counts as held, the size lines and line ends of the chunks do not.
    QCOMPARE(parser.heldBytes(), qint64(head.size()) + (1 << 20));
    QVERIFY(!parser.isFailed());
    parser.feed(chunk);
    QVERIFY(parser.isFailed());
    QCOMPARE(parser.failure(), HttpResponseParser::Failure::TooLarge);
    // capacity() rather than size(), because an emptied array could still hold its memory.
    QCOMPARE(parser.body().capacity(), 0);
}

QTEST_GUILESS_MAIN(tst_HttpResponseParser)
#include "tst_httpresponseparser.moc"
