/*
 * Pins what HttpsClient reports for a wide range of peer answers, and how its requests travel on
 * the wire. results_data() supplies raw answer bytes, the peer's behaviour and the expected
 * result; results() plays each row through a HostilePeer over TLS and compares the first signal's
 * JSON byte for byte. The wire test puts a RecordingRelay between the client and a DriverSimulator
 * instead, and tlsRecordTypes() reads the record headers in the recorded bytes, which needs no
 * decryption. That test sends its requests one at a time, because the relay files each read under
 * the request number set last.
 */
#include "client/httpsclient.h"
#include "deflate.h"
#include "driversimulator.h"
#include "hostilepeer.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// The result of every shape of answer the driver's HTTP layer can give, to
// the letter: codes, error texts and payloads are what the pages, the
// self-test and people's scripts already know.
class tst_DriverExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void results_data();
    void results();
    void requestInOneRecordWithoutNagle();
};

namespace {

// windowBits follows zlib's convention: 15 gives the zlib wrapper, adding 16 gives a gzip wrapper
// instead, and a negative value gives bare deflate data with neither header nor checksum. The
// three helpers below differ only in that number.
QByteArray compress(const QByteArray &data, int windowBits)
{
    return TestSupport::compressed(data, windowBits, 6);
}
QByteArray gzip(const QByteArray &data) { return compress(data, 15 + 16); }
QByteArray zlibDeflate(const QByteArray &data) { return compress(data, 15); }
// HTTP peers send both this form and the zlib one under the name deflate, so the table has a row
// for each.
QByteArray rawDeflate(const QByteArray &data) { return compress(data, -15); }

// headers must be empty or end in CRLF, because Content-Length is appended straight after it. The
// length counts the body as given, so a compressed body is measured after compression. Rows that
// need a wrong, missing or repeated length build their bytes by hand.
QByteArray response(const QByteArray &statusLine, const QByteArray &headers, const QByteArray &body)
{
    return statusLine + "\r\n" + headers + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The accented letters make this longer in bytes than in letters, so the rows take lengths and
// chunk sizes from size() and never write them out.
const QByteArray kJson = R"({"Code":"ConsultarSAT","Payload":"2|08000|SAT em operação||"})";

// A TCP relay in front of the driver that keeps every read of the client's
// bytes, tagged with the request the test was sending when it came.
class RecordingRelay : public QTcpServer
{
public:
    // What one readAll() on the client's side returned. incomingConnection() fills it by position,
    // so the order of the two fields matters.
    struct Read
    {
        int request = 0;
        QByteArray bytes;
    };

    explicit RecordingRelay(quint16 targetPort)
        : m_targetPort(targetPort)
    {
    }
    // Call this before sending the request. The tag is looked up when bytes arrive, so bytes still
    // under way would be filed under the new number.
    void setRequest(int request) { m_request = request; }
    QList<Read> reads() const { return m_reads; }
    int connections() const { return m_connections; }

protected:
    // Takes over the descriptor without queueing it as a pending connection, then joins two
    // sockets: down faces the client, up faces the driver. Both are children of the relay and are
    // destroyed with it.
    void incomingConnection(qintptr descriptor) override
    {
        auto *down = new QTcpSocket(this);
        down->setSocketDescriptor(descriptor);
        auto *up = new QTcpSocket(this);
        ++m_connections;
        // Whatever one readyRead delivers becomes one entry, so two entries for a request mean
        // that its bytes came apart. They are passed on unchanged, which lets the TLS session run
        // end to end between client and driver.
        connect(down, &QTcpSocket::readyRead, this, [this, down, up] {
            const QByteArray bytes = down->readAll();
            m_reads.append({m_request, bytes});
            up->write(bytes);
        });
        connect(up, &QTcpSocket::readyRead, this, [down, up] { down->write(up->readAll()); });
        // A close on either side is passed to the other. disconnectFromHost() first sends what is
        // still waiting to be written, so the last bytes of an answer are not cut off.
        connect(down, &QTcpSocket::disconnected, up, &QTcpSocket::disconnectFromHost);
        connect(up, &QTcpSocket::disconnected, down, &QTcpSocket::disconnectFromHost);
        // This only begins the connection. Bytes the client sends in the meantime wait in the
        // write buffer of up until the driver accepts.
        up->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }

private:
    quint16 m_targetPort;
    int m_request = 0;
    QList<Read> m_reads;
    int m_connections = 0;
};

// The TLS records in bytes: their content types, or nothing when the bytes
// are not whole records.
QList<int> tlsRecordTypes(const QByteArray &bytes)
{
    QList<int> types;
    int at = 0;
    while (at + 5 <= bytes.size()) {
        // A record starts with one byte of type, two of version and two of length, high byte
        // first. The uchar casts keep bytes from 0x80 up from turning negative where char is
        // signed: 0x01 0x90 gives 256 + 144 = 400.
        const int length = (uchar(bytes.at(at + 3)) << 8) | uchar(bytes.at(at + 4));
        types << uchar(bytes.at(at));
        at += 5 + length;
    }
    // A record cut short pushes at past the end, and a loose tail of under five bytes leaves it
    // before the end; both give an empty list. Seven bytes holding one record of length 2 end at 0
    // + 5 + 2 = 7 and keep their type.
    return at == bytes.size() ? types : QList<int>();
}

} // namespace

void tst_DriverExchange::initTestCase()
{
    // Only debug messages of the categories under orv. are silenced; their warnings still show in
    // the test log.
    QLoggingCategory::setFilterRules(QStringLiteral("orv.*.debug=false"));
}

void tst_DriverExchange::results_data()
{
    QTest::addColumn<QByteArray>("raw");        // what the peer sends after the request
    QTest::addColumn<bool>("close");           // whether it closes then
    QTest::addColumn<QString>("setup");        // "": all as it should be; else what is wrong
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QByteArray>("result");    // compact JSON; %URL% stands for the driver's URL

    const QByteArray text = "Content-Type: text/plain\r\n";
    const QByteArray json = "Content-Type: application/json\r\n";
    const QByteArray jsonResult = R"({"Code":"ConsultarSAT","Payload":"2|08000|SAT em operação||"})";
    // Builds the expected error object as compact JSON. The keys stand in sorted order because
    // QJsonObject keeps them that way and the comparison is byte for byte. The payload is pasted
    // in without escaping, so quotes in it must be passed already escaped, as the row "closes
    // mid-body" does.
    auto failed = [](int code, const QByteArray &payload, const QByteArray &msg) -> QByteArray {
        return QByteArray(R"({"code":)") + QByteArray::number(code) + R"(,"msgCode":")" + msg + R"(","payload":")"
               + payload + "\"}";
    };
    // Adds a row in which the status alone makes the failure: the body is the same plain text each
    // time and the connection stays open. code is what the peer sends and error what the client
    // reports, so status(404, "Not Found", 203) expects code 203, payload falha and a text ending
    // in Not Found.
    auto status = [&](int code, const char *reason, int error) {
        const QByteArray line = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason;
        QTest::addRow("status %d", code)
            << response(line, text, "falha") << false << QString() << false
            << failed(error, "falha", "Error transferring %URL% - server replied: " + QByteArray(reason));
    };

    // Successful exchanges: the body's object, however it was framed or encoded.
    QTest::newRow("200 json") << response("HTTP/1.1 200 OK", json, kJson) << false << QString() << true << jsonResult;
    // Two chunks: the first holds five bytes and carries an extension, the second holds the rest
    // with its size in hex. A trailer follows the zero chunk. Neither the extension nor the
    // trailer may leak into the body.
    QTest::newRow("200 chunked")
        << QByteArray("HTTP/1.1 200 OK\r\n" + json + "Transfer-Encoding: chunked\r\n\r\n"
                      "5;ext=1\r\n" + kJson.left(5) + "\r\n" + QByteArray::number(kJson.size() - 5, 16) + "\r\n"
                      + kJson.mid(5) + "\r\n0\r\nX-Trailer: 1\r\n\r\n")
        << false << QString() << true << jsonResult;
    // With neither a length nor chunks, only the end of the connection marks the end of the body,
    // so this row and the next need close to be true.
    QTest::newRow("200 until close") << QByteArray("HTTP/1.1 200 OK\r\n" + json + "Connection: close\r\n\r\n" + kJson)
                                     << true << QString() << true << jsonResult;
    QTest::newRow("200 http/1.0 until close") << QByteArray("HTTP/1.0 200 OK\r\n" + json + "\r\n" + kJson)
                                              << true << QString() << true << jsonResult;
    QTest::newRow("200 gzip") << response("HTTP/1.1 200 OK", json + "Content-Encoding: gzip\r\n", gzip(kJson))
                              << false << QString() << true << jsonResult;
    QTest::newRow("200 deflate") << response("HTTP/1.1 200 OK", json + "Content-Encoding: deflate\r\n", zlibDeflate(kJson))
                                 << false << QString() << true << jsonResult;
    QTest::newRow("200 raw deflate") << response("HTTP/1.1 200 OK", json + "Content-Encoding: deflate\r\n", rawDeflate(kJson))
                                     << false << QString() << true << jsonResult;
    QTest::newRow("200 identity") << response("HTTP/1.1 200 OK", json + "Content-Encoding: identity\r\n", kJson)
                                  << false << QString() << true << jsonResult;
    // Chunking wins over the length. Had the 3 counted, only the first three bytes would have been
    // read, and they are no JSON object.
    QTest::newRow("200 chunked and length")
        << QByteArray("HTTP/1.1 200 OK\r\n" + json + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
                      + QByteArray::number(kJson.size(), 16) + "\r\n" + kJson + "\r\n0\r\n\r\n")
        << false << QString() << true << jsonResult;
    // A body that is not JSON is no error as long as the status is good: the request completes
    // with an empty object.
    QTest::newRow("200 not json") << response("HTTP/1.1 200 OK", text, "<html>?</html>") << false << QString() << true << QByteArray("{}");
    QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false << QString() << true << QByteArray("{}");
    // The redirect is not followed; the result is the body of the 301 itself.
    QTest::newRow("301") << response("HTTP/1.1 301 Moved Permanently", json + "Location: https://127.0.0.1:1/\r\n", kJson)
                         << false << QString() << true << jsonResult;
    // The interim answer is skipped and the one behind it counts. The row "102 is final" shows
    // that this does not hold for other 1xx statuses.
    QTest::newRow("100 then 200") << QByteArray("HTTP/1.1 100 Continue\r\n\r\n" + response("HTTP/1.1 200 OK", json, kJson))
                                  << false << QString() << true << jsonResult;
    QTest::newRow("lower-case headers") << QByteArray("HTTP/1.1 200 OK\r\ncontent-type: application/json\r\ncontent-length: "
                                                      + QByteArray::number(kJson.size()) + "\r\n\r\n" + kJson)
                                        << false << QString() << true << jsonResult;

    // HTTP error statuses: Qt's error number for the status and its text with the reason phrase.
    status(400, "Bad Request", 302);
    status(402, "Payment Required", 299);
    status(403, "Forbidden", 201);
    status(404, "Not Found", 203);
    status(405, "Method Not Allowed", 202);
    status(406, "Not Acceptable", 299);
    status(408, "Request Timeout", 299);
    status(409, "Conflict", 206);
    status(410, "Gone", 207);
    status(411, "Length Required", 299);
    status(413, "Payload Too Large", 299);
    status(415, "Unsupported Media Type", 299);
    status(418, "I'm a teapot", 302);
    status(422, "Unprocessable Entity", 299);
    status(429, "Too Many Requests", 299);
    status(499, "Whatever", 299);
    status(500, "Internal Server Error", 401);
    status(501, "Not Implemented", 402);
    status(502, "Bad Gateway", 499);
    status(503, "Service Unavailable", 403);
    status(504, "Gateway Timeout", 499);
    status(505, "HTTP Version Not Supported", 499);
    status(599, "Whatever", 499);
    QTest::newRow("404 own reason") << response("HTTP/1.1 404 Comando desconhecido", text, "x") << false << QString() << false
                                    << failed(203, "x", "Error transferring %URL% - server replied: Comando desconhecido");
    // With no reason phrase to quote, the text ends in the status line itself.
    QTest::newRow("404 no reason") << response("HTTP/1.1 404", text, "x") << false << QString() << false
                                   << failed(203, "x", "Error transferring %URL% - server replied: HTTP/1.1 404");
    // 401 and 407 have fixed texts that name neither the URL nor the reason phrase, so they cannot
    // go through status().
    QTest::newRow("401") << response("HTTP/1.1 401 Unauthorized", text, "senha") << false << QString() << false
                         << failed(204, "senha", "Host requires authentication");
    QTest::newRow("407") << response("HTTP/1.1 407 Proxy Authentication Required", text, "proxy") << false << QString() << false
                         << failed(105, "proxy", "Proxy requires authentication");
    // The challenge header makes no difference: the result equals that of the bare 401 above.
    QTest::newRow("401 asks for a password")
        << response("HTTP/1.1 401 Unauthorized", text + "WWW-Authenticate: Basic realm=\"sat\"\r\n", "senha")
        << false << QString() << false << failed(204, "senha", "Host requires authentication");
    // Bodies of failed requests are decompressed too, so the payload is readable text.
    QTest::newRow("500 gzip body") << response("HTTP/1.1 500 Internal Server Error", text + "Content-Encoding: gzip\r\n", gzip("falha"))
                                   << false << QString() << false
                                   << failed(401, "falha", "Error transferring %URL% - server replied: Internal Server Error");
    // The byte e3 followed by an o is not valid UTF-8, so it turns into the replacement character
    // U+FFFD, which is ef bf bd in the expected bytes.
    QTest::newRow("500 latin-1 body") << response("HTTP/1.1 500 Internal Server Error", text, "n\xe3o") << false << QString() << false
                                      << failed(401, "n\xef\xbf\xbdo", "Error transferring %URL% - server replied: Internal Server Error");

    // Broken exchanges.
    QTest::newRow("closes without answer") << QByteArray() << true << QString() << false
                                           << failed(2, "", "Connection closed");
    // Seven of the 100 announced bytes arrive before the close. They still reach the caller as the
    // payload; the extra backslashes are the escaping that failed() leaves to its callers.
    QTest::newRow("closes mid-body") << QByteArray("HTTP/1.1 200 OK\r\n" + json + "Content-Length: 100\r\n\r\n{\"Code\"")
                                     << true << QString() << false << failed(2, "{\\\"Code\\\"", "Connection closed");
    // The chunk size 20 is hex for 32 bytes, of which seven arrive.
    QTest::newRow("closes mid-chunk") << QByteArray("HTTP/1.1 200 OK\r\n" + json + "Transfer-Encoding: chunked\r\n\r\n20\r\n{\"Code\"")
                                      << true << QString() << false << failed(2, "{\\\"Code\\\"", "Connection closed");
    QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << true << QString() << false
                              << failed(2, "", "Connection closed");
    QTest::newRow("bad gzip") << response("HTTP/1.1 200 OK", json + "Content-Encoding: gzip\r\n", "not gzip at all")
                              << false << QString() << false << failed(399, "", "Data corrupted");
    // The payload is the word OK although the exchange already fails in the handshake.
    QTest::newRow("untrusted service") << response("HTTP/1.1 200 OK", json, kJson) << false << QStringLiteral("untrusted") << false
                                       << failed(6, "OK", "SSL handshake failed");
    // Odd framing and odd heads: what Qt's HTTP layer made of each.
    auto row = [&](const char *name, const QByteArray &raw, bool close, bool completed, const QByteArray &result) {
        QTest::newRow(name) << raw << close << QString() << completed << result;
    };
    const QByteArray length = "Content-Length: " + QByteArray::number(kJson.size()) + "\r\n";
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
    const QByteArray closed = failed(2, "", "Connection closed");
    // The peer keeps the connection open here and in the next row, so the failure comes from the
    // client's own judgement of the bytes and not from a close.
    row("garbage kept open", "SSH-2.0-OpenSSH\r\n\r\n", false, false, closed);
    row("status not a number", response("HTTP/1.1 abc Odd", json, kJson), false, false, closed);
    row("head only then close", "HTTP/1.1 200 OK\r\n" + json, true, false, closed);
    row("200 no reason", response("HTTP/1.1 200", json, kJson), false, true, jsonResult);
    // The reason phrase is read as Latin-1: the two bytes c3 a3 become two characters, which take
    // four bytes, c3 83 c2 a3, when the result is written as UTF-8.
    row("404 utf-8 reason", response("HTTP/1.1 404 N\xc3\xa3o achado", text, "x"), false, false,
        failed(203, "x", "Error transferring %URL% - server replied: N\xc3\x83\xc2\xa3o achado"));
    row("leading crlf", "\r\n" + response("HTTP/1.1 200 OK", json, kJson), false, true, jsonResult);
    // left() takes the CRLF off length, so that the whole head uses bare line feeds.
    row("bare lf", "HTTP/1.1 200 OK\n" + length.left(length.size() - 2) + "\n\n" + kJson, false, true, jsonResult);
    row("header without colon reads to close", "HTTP/1.1 200 OK\r\nNoColonHere\r\n" + length + "\r\n" + kJson, true, true, jsonResult);
    row("folded header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n 2\r\n" + length + "\r\n" + kJson, false, true, jsonResult);
    // A length that cannot be used counts as none, and the body then runs to the close. Both this
    // row and the next therefore set close.
    row("negative length reads to close", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n" + kJson, true, true, jsonResult);
    row("bad length reads to close", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n" + kJson, true, true, jsonResult);
    // The first length, 5, cuts the body to {"Cod, which is no object, so the result is empty.
    row("first of two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n" + length + "\r\n" + kJson, true, true, "{}");
    row("http/2.0", response("HTTP/2.0 200 OK", json, kJson), false, true, jsonResult);
    row("http/1.2", response("HTTP/1.2 200 OK", json, kJson), false, true, jsonResult);
    // The edges of the usual ranges: 399 and 000 complete with the body's object, while 600 fails
    // with 499, the same number as 599.
    row("status 399", response("HTTP/1.1 399 Odd", json, kJson), false, true, jsonResult);
    row("status 000", response("HTTP/1.1 000 Odd", json, kJson), false, true, jsonResult);
    row("status 600", response("HTTP/1.1 600 Odd", json, kJson), false, false,
        failed(499, R"({\"Code\":\"ConsultarSAT\",\"Payload\":\"2|08000|SAT em operação||\"})",
               "Error transferring %URL% - server replied: Odd"));
    // Unlike 100, a 102 ends the exchange at once with an empty body, and the 200 behind it does
    // not become the result.
    row("102 is final", "HTTP/1.1 102 Processing\r\n\r\n" + response("HTTP/1.1 200 OK", json, kJson), false, true, "{}");
    row("101 is final", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\n\r\n", false, true, "{}");
    // 304 and 204 have no body whatever length they announce. Waiting for the five bytes would end
    // in a time-out, as the peer stays connected.
    row("304 has no body", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n", false, true, "{}");
    row("204 has no body", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, true, "{}");
    row("http/1.0 keep-alive", "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\n" + length + "\r\n" + kJson, false, true, jsonResult);
    // zz is no hex number. The body ends there with nothing read, and that counts as a completed,
    // empty answer.
    row("bad chunk size ends the body", "HTTP/1.1 200 OK\r\n" + chunked + "\r\nzz\r\n" + kJson, true, true, "{}");
    row("last chunk then close", "HTTP/1.1 200 OK\r\n" + chunked + "\r\n0\r\n\r\n", true, true, "{}");
    row("chunk size with spaces", "HTTP/1.1 200 OK\r\n" + chunked + "\r\n" + QByteArray::number(kJson.size(), 16) + "  \r\n" + kJson + "\r\n0\r\n\r\n", false, true, jsonResult);
    // Only the chunking is undone. The body is plain JSON although gzip is named as well, and it
    // is passed on as it came.
    row("gzip, chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + QByteArray::number(kJson.size(), 16) + "\r\n" + kJson + "\r\n0\r\n\r\n", false, true, jsonResult);
    // The empty line after the zero chunk is missing and the connection stays open, so the answer
    // never ends and the 3000 ms limit set in results() decides.
    row("chunked without the last empty line", "HTTP/1.1 200 OK\r\n" + chunked + "\r\n" + QByteArray::number(kJson.size(), 16) + "\r\n" + kJson + "\r\n0\r\n", false, false,
        R"({"code":408,"msgCode":"Timeout","payload":""})");
    row("gzip then junk", response("HTTP/1.1 200 OK", json + "Content-Encoding: gzip\r\n", gzip(kJson) + "junk"), false, true, jsonResult);
    // Decoding stops after the first member, so only the first ten bytes of the JSON come out, and
    // they are no object.
    row("first gzip member only", response("HTTP/1.1 200 OK", json + "Content-Encoding: gzip\r\n", gzip(kJson.left(10)) + gzip(kJson.mid(10))), false, true, "{}");
    // This stream starts well but stops short, and completes with an empty object. The row "bad
    // gzip", wrong from its first byte, fails with 399 instead.
    row("truncated gzip", response("HTTP/1.1 200 OK", json + "Content-Encoding: gzip\r\n", gzip(kJson).left(20)), false, true, "{}");
    row("empty gzip body", response("HTTP/1.1 200 OK", json + "Content-Encoding: gzip\r\n", QByteArray()), false, true, "{}");
    row("GZIP", response("HTTP/1.1 200 OK", json + "Content-Encoding: GZIP\r\n", gzip(kJson)), false, true, jsonResult);
    // Neither br nor x-gzip is decoded. This row sends plain JSON under the label and gets its
    // object back; the x-gzip row sends real gzip data, which stays compressed and yields an empty
    // object.
    row("br passes as is", response("HTTP/1.1 200 OK", json + "Content-Encoding: br\r\n", kJson), false, true, jsonResult);
    row("x-gzip passes as is", response("HTTP/1.1 200 OK", json + "Content-Encoding: x-gzip\r\n", gzip(kJson)), false, true, "{}");
    row("gzip, identity passes as is", response("HTTP/1.1 200 OK", json + "Content-Encoding: gzip, identity\r\n", gzip(kJson)), false, true, "{}");

    // The TLS layer.
    QTest::newRow("rogue client certificate") << response("HTTP/1.1 200 OK", json, kJson) << false << QStringLiteral("rogue")
                                              << false << closed;
    // Qt's own words; Qt 6 no longer appends an empty detail.
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    const char *noKey = "Cannot provide a certificate with no key, ";
#else
    const char *noKey = "Cannot provide a certificate with no key";
#endif
    // A key that the pass phrase does not open counts as no key at all, which is why the text
    // speaks of a certificate without one.
    QTest::newRow("wrong pass phrase") << response("HTTP/1.1 200 OK", json, kJson) << false << QStringLiteral("passphrase")
                                       << false << failed(99, "", noKey);
}


void tst_DriverExchange::results()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, close);
    QFETCH(QString, setup);
    QFETCH(bool, completed);
    QFETCH(QByteArray, result);

    HostilePeer peer;
    if (setup != QLatin1String("plain"))
        QVERIFY(peer.useTls(TestSupport::simulatorIdentity()));
    QVERIFY(peer.start());
    // The mode and the bytes are in place before the client exists, so no request can meet a peer
    // that is not ready for it.
    peer.setMode(HostilePeer::Canned);
    peer.setCanned(raw, close);

    ClientOptions options = TestSupport::clientOptions(peer.serverPort());
    // Without the CA file the client cannot verify the peer's certificate.
    if (setup == QLatin1String("untrusted"))
        options.identity.caCertificatesFile.clear();
    if (setup == QLatin1String("rogue"))
        options.identity = TestSupport::rogueClientIdentity();
    if (setup == QLatin1String("passphrase"))
        options.identity.passphrase = "00000000";
    // Keep this well below the 10000 ms wait further down, so that a row which ends in a time-out
    // gets its 408 before the test gives up.
    options.timeLimits.insert(QStringLiteral("ConsultarSAT"), 3000);
    HttpsClient client(options);
    // Both signals go into one list with a flag, which keeps their order and lets the test check
    // which of them came first.
    QList<QPair<bool, QJsonObject>> got;
    connect(&client, &HttpsClient::completed, this, [&](const QJsonObject &o) { got.append({true, o}); });
    connect(&client, &HttpsClient::error, this, [&](const QJsonObject &o) { got.append({false, o}); });
    client.executeFunction(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarSAT")}});
    QVERIFY(QTest::qWaitFor([&] { return !got.isEmpty(); }, 10000));

    // The port is known only at run time, so the table holds %URL% and the real address is filled
    // in for the comparison.
    const QByteArray url = "https://127.0.0.1:" + QByteArray::number(peer.serverPort());
    const QByteArray actual = QJsonDocument(got.first().second).toJson(QJsonDocument::Compact);
    // Printed ahead of the comparison, so that a failing row shows its actual result too.
    if (qEnvironmentVariableIsSet("ORV_PRINT_RESULTS"))
        qInfo("%s %s (connections %d, requests %d)", got.first().first ? "completed" : "error", actual.constData(), peer.connectionsAccepted(), int(peer.received().size()));
    // Percent encoding makes the line breaks of the request head visible as %0D%0A; the characters
    // listed stay readable.
    if (qEnvironmentVariableIsSet("ORV_PRINT_RESULTS") && !peer.received().isEmpty())
        qInfo("%s", peer.received().first().head.toPercentEncoding(" :/;,*=-.").constData());
    QCOMPARE(actual, QByteArray(result).replace("%URL%", url));
    QCOMPARE(got.first().first, completed);
}

// Each request leaves in one piece: head and body in one TLS record that
// reaches the driver in one read, from a socket with Nagle's algorithm off,
// so that a driver which delays its acknowledgements never holds one up.
void tst_DriverExchange::requestInOneRecordWithoutNagle()
{
    DriverSimulator sim;
    QVERIFY2(sim.start(TestSupport::simulatorIdentity()), qPrintable(sim.errorString()));
    // The client talks to the relay and the relay to the simulator, so the simulator has to be
    // started first to have a port.
    RecordingRelay relay(sim.port());
    QVERIFY(relay.listen(QHostAddress::LocalHost, 0));

    HttpsClient client(TestSupport::clientOptions(relay.serverPort()));
    // Success and failure both count, because this test is about how the requests travel and not
    // about their results.
    int results = 0;
    connect(&client, &HttpsClient::completed, this, [&] { ++results; });
    connect(&client, &HttpsClient::error, this, [&] { ++results; });
    const int requests = 5;
    for (int i = 1; i <= requests; ++i) {
        relay.setRequest(i);
        // The padding grows from 300 to 1500 characters, so the check does not rest on a single
        // body size.
        client.executeFunction(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarSAT")},
                                           {QStringLiteral("Padding"), QString(300 * i, QLatin1Char('x'))}});
        // Waiting for each result before the next request keeps the relay's tags true.
        QVERIFY(QTest::qWaitFor([&] { return results == i; }, 10000));
    }
    // More than one arrival per call would mean that a request had been sent again.
    QCOMPARE(sim.received().size(), requests);
    QCOMPARE(relay.connections(), 1); // kept alive

    // The first request shares its reads with the end of the handshake; each
    // later one is exactly one read holding exactly one application-data record.
    for (int i = 2; i <= requests; ++i) {
        QList<RecordingRelay::Read> reads;
        for (const auto &read : relay.reads()) {
            if (read.request == i)
                reads << read;
        }
        QVERIFY2(reads.size() == 1, qPrintable(QStringLiteral("request %1 came in %2 reads").arg(i).arg(reads.size())));
        // 23 is the content type of application data in TLS. A read that ends inside a record
        // gives an empty list and fails here as well.
        QCOMPARE(tlsRecordTypes(reads.first().bytes), QList<int>{23});
    }

    // The socket is found as a child object of the client. The connection has to be still open at
    // this point, or there would be no descriptor to ask.
    const QList<QSslSocket *> sockets = client.findChildren<QSslSocket *>();
    QCOMPARE(sockets.size(), 1);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    // The 0 compared here is getsockopt() reporting success. The option itself is checked next,
    // where any nonzero value means on.
    QCOMPARE(::getsockopt(int(sockets.first()->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    QVERIFY2(noDelay != 0, "Nagle's algorithm is on for the driver connection");
}

QTEST_GUILESS_MAIN(tst_DriverExchange)
#include "tst_driverexchange.moc"
