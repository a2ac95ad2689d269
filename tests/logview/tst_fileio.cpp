#include "logview/fileio.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <clocale>

namespace {

// What a test does to the file before the next tick.
enum class Action {
    None,      // nothing: the tick finds what is already there
    Append,    // appends the bytes
    Create,    // creates the missing file with the bytes
    Truncate,  // same file, content replaced by the (shorter) bytes
    MoveAway,  // renames the file away; nothing at the path
    Rotate,    // renames the file away and creates a new one with the bytes
};

struct Step
{
    Action action;
    QByteArray bytes;
    QByteArrayList expected;  // the lines the following tick delivers (UTF-8)
    bool tick = true;
};

QList<QPair<QString, QString>> g_messages;  // category, text

void captureMessage(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    g_messages.append({QString::fromLatin1(context.category), text});
}

QStringList decoded(const QByteArrayList &lines)
{
    QStringList result;
    for (const QByteArray &line : lines)
        result << QString::fromUtf8(line.constData(), line.size());
    return result;
}

QStringList linesOf(const QJsonArray &array)
{
    QStringList lines;
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        if (o.keys() != QStringList{QStringLiteral("log")})
            return {QStringLiteral("<not a log line object>")};
        lines << o.value(QStringLiteral("log")).toString();
    }
    return lines;
}

QStringList linesOf(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &args : spy)
        lines << linesOf(QJsonArray{args.at(0).toJsonObject()});
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Step)

class TestFileIO : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void readTail_data();
    void readTail();
    void readFailures_data();
    void readFailures();
    void readSizeMessage();
    void firstReadOfHugeFile();

    void follow_data();
    void follow();
    void followsOnItsOwnTimer();
    void sourceChangedAfterRead();

    void write_data();
    void write();

private:
    QString m_path;
    QScopedPointer<QTemporaryDir> m_dir;

    QByteArray fileBytes(const QString &path) const;
    void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode) const;
};

void TestFileIO::initTestCase()
{
    // Every case runs under a locale that cannot decode UTF-8: the reader must not care.
    qputenv("LC_ALL", "C");
    std::setlocale(LC_ALL, "C");
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    QLoggingCategory::setFilterRules(QStringLiteral("orv.logview.debug=true"));
    qRegisterMetaType<QJsonArray>();
    qRegisterMetaType<QJsonObject>();
}

void TestFileIO::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("driver.log"));
}

QByteArray TestFileIO::fileBytes(const QString &path) const
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void TestFileIO::writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode) const
{
    QFile f(path);
    QVERIFY2(f.open(mode), qPrintable(f.errorString()));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

void TestFileIO::readTail_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("expected");

    const QByteArray filler(10231, 'y');

    // Line ends: none, "\n", "\r\n"; empty lines are delivered by the first read.
    QTest::newRow("empty file") << QByteArray() << QByteArrayList{""};
    QTest::newRow("last line ended") << QByteArray("a\nb\n") << QByteArrayList{"a", "b"};
    QTest::newRow("last line not ended") << QByteArray("a\nb") << QByteArrayList{"a", "b"};
    QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("empty lines") << QByteArray("a\n\n\nb\n") << QByteArrayList{"a", "", "", "b"};
    QTest::newRow("only a line end") << QByteArray("\n") << QByteArrayList{""};

    // The tail limit: 10240 bytes from the first byte, 10241 from the second.
    QTest::newRow("10240 bytes") << QByteArray("first\n" + filler + "yy\n")
                                 << QByteArrayList{"first", filler + "yy"};
    QTest::newRow("10241 bytes") << QByteArray("Xfirst\n" + filler + "yy\n")
                                 << QByteArrayList{"first", filler + "yy"};
    // The cut falls inside "ç": the first line starts on the next whole character.
    QTest::newRow("10241 bytes, cut inside a character")
        << QByteArray("\xc3\xa7" "first\n" + filler + "y\n") << QByteArrayList{"first", filler + "y"};

    // UTF-8 whatever the locale; invalid bytes become replacement characters.
    QTest::newRow("utf-8") << QByteArray("comunica\xc3\xa7\xc3\xa3o\n\xe2\x82\xac 5\n")
                           << QByteArrayList{"comunica\xc3\xa7\xc3\xa3o", "\xe2\x82\xac 5"};
    QTest::newRow("invalid utf-8") << QByteArray("a\xff" "b\xc3(\n")
                                   << QByteArrayList{"a\xef\xbf\xbd" "b\xef\xbf\xbd("};
    // A lone "\r" is not a line end; a NUL does not end the line.
    QTest::newRow("lone cr, nul") << QByteArray("a\rb\nc\0d\n", 8)
                                  << QByteArrayList{"a\rb", QByteArray("c\0d", 3)};
}

void TestFileIO::readTail()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, expected);
    writeFile(m_path, content, QIODevice::WriteOnly);

    FileIO reader;
    reader.setSource(m_path);
    QSignalSpy completed(&reader, &FileIO::readCompleted);
    QSignalSpy errors(&reader, &FileIO::error);
    QVERIFY(completed.isValid() && errors.isValid());
    reader.read();

    QCOMPARE(errors.count(), 0);
    QCOMPARE(completed.count(), 1);
    QCOMPARE(linesOf(completed.at(0).at(0).toJsonArray()), decoded(expected));
    QCOMPARE(reader.state(), FileIO::State::Following);
    QCOMPARE(reader.followInterval(), 1000);
}

void TestFileIO::readFailures_data()
{
    QTest::addColumn<bool>("emptySource");
    QTest::addColumn<QString>("message");
    QTest::addColumn<FileIO::State>("state");
    QTest::addColumn<int>("interval");

    QTest::newRow("source empty") << true << "source is empty" << FileIO::State::Idle << 0;
    QTest::newRow("missing file") << false << "Unable to open the file" << FileIO::State::Blind << 1000;
}

void TestFileIO::readFailures()
{
    QFETCH(bool, emptySource);
    QFETCH(QString, message);
    QFETCH(FileIO::State, state);
    QFETCH(int, interval);

    FileIO reader;
    if (!emptySource)
        reader.setSource(m_path);
    QList<QString> order;
    connect(&reader, &FileIO::error, this, [&](const QString &msg) { order << QStringLiteral("error ") + msg; });
    connect(&reader, &FileIO::readCompleted, this, [&](const QJsonArray &array) {
        order << QStringLiteral("readCompleted %1").arg(array.size());
    });
    reader.read();

    QCOMPARE(order, (QList<QString>{QStringLiteral("error ") + message, QStringLiteral("readCompleted 0")}));
    QCOMPARE(reader.state(), state);
    QCOMPARE(reader.followInterval(), interval);
}

void TestFileIO::readSizeMessage()
{
    writeFile(m_path, QByteArray(20000, 'x'), QIODevice::WriteOnly);
    FileIO reader;
    reader.setSource(m_path);

    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    reader.read();
    qInstallMessageHandler(previous);

    QCOMPARE(g_messages.size(), 1);
    QCOMPARE(g_messages.at(0).first, QStringLiteral("orv.logview"));
    QCOMPARE(g_messages.at(0).second, QStringLiteral("[FileIO::read()] size 20000"));
}

void TestFileIO::firstReadOfHugeFile()
{
    const qint64 huge = qint64(16) << 30;
    {
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (!f.resize(huge))
            QSKIP("the temporary folder's file system refuses a sparse file of 16 GiB");
    }
    writeFile(m_path, "\nlast line\n", QIODevice::Append);

    FileIO reader;
    reader.setSource(m_path);
    QSignalSpy completed(&reader, &FileIO::readCompleted);
    QSignalSpy appended(&reader, &FileIO::fileContentChanged);
    QVERIFY(completed.isValid() && appended.isValid());
    QElapsedTimer clock;
    clock.start();
    reader.read();
    // Reading 16 GiB (or holding it) would take far longer and far more memory.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));

    const QStringList lines = linesOf(completed.at(0).at(0).toJsonArray());
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QString(10229, QChar(0)));
    QCOMPARE(lines.at(1), QStringLiteral("last line"));

    writeFile(m_path, "one more\n", QIODevice::Append);
    reader.pollNow();
    QCOMPARE(linesOf(appended), QStringList{QStringLiteral("one more")});
}

void TestFileIO::follow_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QList<Step>>("steps");

    // Appended lines arrive in file order; empty ones give no signal.
    QTest::newRow("appended lines") << true << QByteArray("first\n") << QList<Step>{
        {Action::Append, "a\n\nb\r\n\r\n\nc\n", {"a", "b", "c"}},
        {Action::None, {}, {}},
        {Action::Append, "comunica\xc3\xa7\xc3\xa3o\n", {"comunica\xc3\xa7\xc3\xa3o"}},
    };
    // A line is delivered once, whole, when its end has been written.
    QTest::newRow("partial line") << true << QByteArray("first\n") << QList<Step>{
        {Action::Append, "hal", {}},
        {Action::Append, "f line\nnex", {"half line"}},
        {Action::Append, "t\r", {}},
        {Action::Append, "\n", {"next"}},
    };
    // read() delivered the unfinished last line; its rest arrives when finished.
    QTest::newRow("unfinished last line at read") << true << QByteArray("a\nhal") << QList<Step>{
        {Action::Append, "f\n", {"f"}},
    };
    // A file that could not be opened is picked up when it appears, from its start.
    QTest::newRow("missing, then created") << false << QByteArray() << QList<Step>{
        {Action::None, {}, {}},
        {Action::Create, "one\n\ntwo\n", {"one", "two"}},
        {Action::Append, "three\n", {"three"}},
    };
    // Rotation: the old file is read to its end, then the new one from its start.
    QTest::newRow("rotated") << true << QByteArray("old\n") << QList<Step>{
        {Action::Append, "old tail\nold unfinished", {}, false},
        {Action::Rotate, "new 1\nnew 2\n", {"old tail", "old unfinished", "new 1", "new 2"}},
        {Action::Append, "new 3\n", {"new 3"}},
    };
    // Moved away and created again only later.
    QTest::newRow("moved away, created later") << true << QByteArray("old\n") << QList<Step>{
        {Action::MoveAway, {}, {}},
        {Action::Create, "fresh\n", {"fresh"}},
        {Action::Append, "fresher\n", {"fresher"}},
    };
    // Truncation: the same file, shorter; followed from its new start.
    QTest::newRow("truncated") << true << QByteArray("a long old line\nanother old line\n") << QList<Step>{
        {Action::Truncate, "x\n", {"x"}},
        {Action::Append, "y\n", {"y"}},
    };
}

void TestFileIO::follow()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, initial);
    QFETCH(QList<Step>, steps);
    if (exists)
        writeFile(m_path, initial, QIODevice::WriteOnly);

    FileIO reader;
    reader.setSource(m_path);
    QSignalSpy appended(&reader, &FileIO::fileContentChanged);
    QVERIFY(appended.isValid());
    reader.read();

    const QString away = m_path + QStringLiteral(".1");
    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        switch (step.action) {
        case Action::None:
            break;
        case Action::Append:
            writeFile(m_path, step.bytes, QIODevice::Append);
            break;
        case Action::Create:
        case Action::Truncate:
            writeFile(m_path, step.bytes, QIODevice::WriteOnly | QIODevice::Truncate);
            break;
        case Action::MoveAway:
        case Action::Rotate:
            QVERIFY(QFile::rename(m_path, away));
            if (step.action == Action::Rotate)
                writeFile(m_path, step.bytes, QIODevice::WriteOnly);
            break;
        }
        if (!step.tick)
            continue;
        appended.clear();
        reader.pollNow();
        QVERIFY2(linesOf(appended) == decoded(step.expected),
                 qPrintable(QStringLiteral("step %1: got \"%2\"").arg(i).arg(linesOf(appended).join(QLatin1String("\", \"")))));
    }
}

void TestFileIO::followsOnItsOwnTimer()
{
    writeFile(m_path, "first\n", QIODevice::WriteOnly);
    FileIO reader;
    reader.setSource(m_path);
    QSignalSpy appended(&reader, &FileIO::fileContentChanged);
    QVERIFY(appended.isValid());
    reader.read();
    writeFile(m_path, "second\n", QIODevice::Append);
    // One period of 1000 ms, without the seam.
    QVERIFY(appended.wait(3000));
    QCOMPARE(linesOf(appended), QStringList{QStringLiteral("second")});
}

void TestFileIO::sourceChangedAfterRead()
{
    const QString other = m_dir->filePath(QStringLiteral("other.log"));
    writeFile(m_path, "first\n", QIODevice::WriteOnly);
    writeFile(other, "other\n", QIODevice::WriteOnly);
    FileIO reader;
    QSignalSpy changed(&reader, &FileIO::sourceChanged);
    QSignalSpy completed(&reader, &FileIO::readCompleted);
    QSignalSpy appended(&reader, &FileIO::fileContentChanged);
    QVERIFY(changed.isValid() && completed.isValid() && appended.isValid());

    // Setting the source only stores it: no signal, and the opened file is still followed.
    reader.setSource(m_path);
    reader.read();
    reader.setSource(other);
    QCOMPARE(reader.source(), other);
    QCOMPARE(changed.count(), 0);
    writeFile(m_path, "second\n", QIODevice::Append);
    writeFile(other, "other 2\n", QIODevice::Append);
    reader.pollNow();
    QCOMPARE(linesOf(appended), QStringList{QStringLiteral("second")});

    // A second read() starts afresh from the new source.
    reader.read();
    QCOMPARE(completed.count(), 2);
    QCOMPARE(linesOf(completed.at(1).at(0).toJsonArray()), (QStringList{QStringLiteral("other"), QStringLiteral("other 2")}));
}

void TestFileIO::write_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("result");

    QTest::newRow("new file") << "new.txt" << true;
    QTest::newRow("existing file replaced") << "driver.log" << true;
    QTest::newRow("source empty") << "" << false;
    QTest::newRow("folder missing") << "no/such/folder.txt" << false;
    QTest::newRow("a folder") << "." << false;
}

void TestFileIO::write()
{
    QFETCH(QString, source);
    QFETCH(bool, result);
    writeFile(m_path, "old content that is longer\n", QIODevice::WriteOnly);

    FileIO reader;
    const QString path = source.isEmpty() ? QString() : m_dir->filePath(source);
    reader.setSource(path);
    const QString text = QStringLiteral("comunicação\nok\n");
    QCOMPARE(reader.write(text), result);
    if (result)
        QCOMPARE(fileBytes(path), text.toUtf8());
    else
        QCOMPARE(fileBytes(m_path), QByteArray("old content that is longer\n"));
}

QTEST_GUILESS_MAIN(TestFileIO)
#include "tst_fileio.moc"
