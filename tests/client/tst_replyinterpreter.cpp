/*
 * Checks the two static entries of ReplyInterpreter, which turn the end of an HTTP exchange into
 * the JSON object for the pages. failure() is given an error number, its text and the body, and
 * success() the body alone. Each test takes its input and expected result from the _data()
 * function of the same name. extrairLogs() goes through success() too, since the Code inside the
 * body is what sets off the decoding of the log.
 */
#include "client/replyinterpreter.h"

#include <QJsonDocument>
#include <QtTest>

class tst_ReplyInterpreter : public QObject
{
    Q_OBJECT

private slots:
    void failure_data();
    void failure();
    void success_data();
    void success();
    void extrairLogs_data();
    void extrairLogs();
};

// Text that does not parse gives an empty object, so a slip in an expected value would read as {}.
static QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A failed exchange: payload is the body up to a zero byte, or "OK" for TLS failures.
void tst_ReplyInterpreter::failure_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("payload");

    // The numbers are Qt's network errors, not HTTP statuses: 203 stands for content not found and
    // 401 for an internal server error.
    QTest::newRow("refused") << 1 << QStringLiteral("Connection refused") << QByteArray() << QString();
    QTest::newRow("tls") << 6 << QStringLiteral("SSL handshake failed") << QByteArray("ignored") << QStringLiteral("OK");
    QTest::newRow("ssl-lower-case-is-not-tls") << 99 << QStringLiteral("ssl oddity") << QByteArray("b") << QStringLiteral("b");
    QTest::newRow("404-text") << 203 << QStringLiteral("Not Found") << QByteArray("no such page") << QStringLiteral("no such page");
    // The length is given because a QByteArray made from the text alone would end at the zero
    // byte.
    QTest::newRow("zero-byte") << 401 << QStringLiteral("Internal") << QByteArray("abc\0def", 7) << QStringLiteral("abc");
    QTest::newRow("utf8") << 401 << QStringLiteral("Internal") << QByteArray("falha de comunica\xc3\xa7\xc3\xa3o")
                          << QStringLiteral("falha de comunica\u00e7\u00e3o");
}

void tst_ReplyInterpreter::failure()
{
    QFETCH(int, error);
    QFETCH(QString, errorText);
    QFETCH(QByteArray, body);
    QFETCH(QString, payload);

    const QJsonObject r = ReplyInterpreter::failure(error, errorText, body);
    // keys() comes sorted and complete, so a missing or an additional key fails here.
    QCOMPARE(r.keys(), (QStringList{QStringLiteral("code"), QStringLiteral("msgCode"), QStringLiteral("payload")}));
    // A code that is not a number would read as -1, which no row uses.
    QCOMPARE(r.value(QStringLiteral("code")).toInt(-1), error);
    QVERIFY(r.value(QStringLiteral("code")).isDouble());
    QCOMPARE(r.value(QStringLiteral("payload")).toString(), payload);
    QCOMPARE(r.value(QStringLiteral("msgCode")).toString(), errorText);
}

// A successful exchange passes the driver's object through; anything else is {}.
void tst_ReplyInterpreter::success_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonObject>("expected");

    QTest::newRow("object") << QByteArray(R"({"Code":"ConsultarSAT","Payload":"2|08000|SAT em operação||","x":[1]})")
                            << json(R"({"Code":"ConsultarSAT","Payload":"2|08000|SAT em operação||","x":[1]})");
    // Valid JSON, but not an object, so it counts as nothing.
    QTest::newRow("array") << QByteArray("[1,2]") << QJsonObject();
    QTest::newRow("html") << QByteArray("<html><body>wsdl</body></html>") << QJsonObject();
    QTest::newRow("empty") << QByteArray() << QJsonObject();
    QTest::newRow("truncated") << QByteArray(R"({"Code":"Consul)") << QJsonObject();
    // Unlike failure(), success() does not cut at the zero byte: the object in front of it is lost
    // with the rest.
    QTest::newRow("zero-byte") << QByteArray("{\"a\":1}\0tail", 12) << QJsonObject();
    // YWJj is Base64 for "abc"; it must stay as it is, because the code is matched with its
    // capitals.
    QTest::newRow("case-variant-not-rewritten")
        << QByteArray(R"({"Code":"extrairlogs","Payload":"1|15000|ok|||YWJj"})")
        << json(R"({"Code":"extrairlogs","Payload":"1|15000|ok|||YWJj"})");
    // A payload that is not text is passed through, not replaced by an empty one.
    QTest::newRow("extrairlogs-payload-not-text")
        << QByteArray(R"({"Code":"ExtrairLogs","Payload":7})") << json(R"({"Code":"ExtrairLogs","Payload":7})");
}

void tst_ReplyInterpreter::success()
{
    QFETCH(QByteArray, body);
    QFETCH(QJsonObject, expected);
    QCOMPARE(ReplyInterpreter::success(body), expected);
}

// The Base64 log in field 5 is decoded and moved behind the last field.
void tst_ReplyInterpreter::extrairLogs_data()
{
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("expected");

    // The accents check that the decoded bytes are read as UTF-8.
    const QString log = QStringLiteral("linha 1\ncomunica\u00e7\u00e3o ok\n");
    const QString b64 = QString::fromLatin1(log.toUtf8().toBase64());
    QTest::newRow("six-fields") << (QStringLiteral("2|15000|Transferência completada|||") + b64)
                                << (QStringLiteral("2|15000|Transferência completada|||") + log);
    // Fields count from 0: "2", "15000", "msg" and two empty ones come before the log. It is taken
    // out of place 5, "extra" moves up, and the text goes last, where a "|" inside it cannot shift
    // another field.
    QTest::newRow("seven-fields") << (QStringLiteral("2|15000|msg|||") + b64 + QStringLiteral("|extra"))
                                  << (QStringLiteral("2|15000|msg|||extra|") + log);
    // Two bars at the end make fields 3 and 4, both empty; there is no field 5 to decode.
    QTest::newRow("five-fields-unchanged") << QStringLiteral("2|15001|Código inválido||")
                                           << QStringLiteral("2|15001|Código inválido||");
    QTest::newRow("empty-unchanged") << QString() << QString();
    // The star and the line feed are not Base64 and are skipped, which leaves YWJj, that is "abc".
    QTest::newRow("junk-skipped") << QStringLiteral("1|2|3|4|5|YW*Jj\n") << QStringLiteral("1|2|3|4|5|abc");
    // a zero byte is marked where it stands, and the log goes on behind it
    QTest::newRow("zero-byte-marked") << (QStringLiteral("1|2|3|4|5|") + QString::fromLatin1(QByteArray("ab\0cd", 5).toBase64()))
                                      << QStringLiteral("1|2|3|4|5|ab\u2400cd");
    // A zero byte at the very start must not make the log empty; the mark U+2400 takes its place
    // and the other seven bytes follow.
    QTest::newRow("zero-byte-first") << (QStringLiteral("1|2|3|4|5|") + QString::fromLatin1(QByteArray("\0ERRO x\n", 8).toBase64()))
                                     << QStringLiteral("1|2|3|4|5|\u2400ERRO x\n");
}

void tst_ReplyInterpreter::extrairLogs()
{
    QFETCH(QString, payload);
    QFETCH(QString, expected);
    // Built through QJsonDocument so that line feeds and quotes in a payload are escaped as JSON
    // needs.
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ExtrairLogs")},
                                                      {QStringLiteral("Payload"), payload}})
                                .toJson();
    QCOMPARE(ReplyInterpreter::success(body).value(QStringLiteral("Payload")).toString(), expected);
}

QTEST_GUILESS_MAIN(tst_ReplyInterpreter)
#include "tst_replyinterpreter.moc"
