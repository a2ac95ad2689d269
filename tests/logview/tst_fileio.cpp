#include "logview/fileio.h"

#include <QDir>
#include <QScopeGuard>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif
#include <QtTest>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What a test does to the file before the next tick.
enum class Action {
    None,      // nothing: the tick finds what is already there
    Append,    // appends the bytes
    Create,    // creates the missing file with the bytes
    Truncate,  // same file, content replaced by the (shorter) bytes
    MoveAway,  // renames the file away; nothing at the path
    Rotate,    // renames the file away and creates a new one with the bytes
    Replace,   // renames a new file with the bytes over the path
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

// The lines of every linesAppended batch a spy recorded, in order.
QStringList linesOf(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &args : spy)
        lines << args.at(0).toStringList();
    return lines;
}

// The poll alone, a look every few milliseconds: what a test writes is seen
// at once, whatever file-change notification the system offers.
constexpr int kQuickPoll = 10;
FileIOOptions quickPoll()
{
    FileIOOptions options;
    options.pollPeriod = kQuickPoll;
    options.notification = false;
    return options;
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
    void spansOfTheFirstRead_data();
    void spansOfTheFirstRead();
    void spansWhileFollowing();
    void firstReadOfHugeFile();

    void follow_data();
    void follow();
    void followNotified_data();
    void followNotified();
    void followsOnItsOwnTimer_data();
    void followsOnItsOwnTimer();
    void batchOfLines();
    void utf8BlockAsTheLinesRead_data();
    void utf8BlockAsTheLinesRead();
    void sourceChangedAfterRead();
    void oneObjectPerLine();
    void write_data();
    void write();

private:
    QString m_path;
    QScopedPointer<QTemporaryDir> m_dir;

    bool notificationAvailable() const;
    QByteArray fileBytes(const QString &path) const;
    void writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode) const;
    // Does what a step of the follow table says to the file (away: where it is moved to).
    void apply(const Step &step, const QString &away) const;
    // Applies the steps one by one and checks what appended (a spy on
    // linesAppended) then receives; quietMs: how long a step that expects
    // nothing waits for a line that should not come.
    void followSteps(const QList<Step> &steps, QSignalSpy &appended, int quietMs) const;
};

void TestFileIO::initTestCase()
{
    // Every case runs under a locale that cannot decode UTF-8: the reader must not care.
    qputenv("LC_ALL", "C");
    std::setlocale(LC_ALL, "C");
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 has no locale codec: its 8-bit conversions are UTF-8 whatever the locale.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
#endif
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

bool TestFileIO::notificationAvailable() const
{
    QFileSystemWatcher probe;
    return probe.addPath(m_dir->path());
}

void TestFileIO::writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode) const
{
    QFile f(path);
    QVERIFY2(f.open(mode), qPrintable(f.errorString()));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

void TestFileIO::apply(const Step &step, const QString &away) const
{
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
    case Action::Replace:
        writeFile(away, step.bytes, QIODevice::WriteOnly | QIODevice::Truncate);
        QVERIFY(::rename(QFile::encodeName(away).constData(), QFile::encodeName(m_path).constData()) == 0);
        break;
    }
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

    // UTF-8 whatever the locale; a line that is not UTF-8 is Latin-1, line by line.
    QTest::newRow("utf-8") << QByteArray("comunica\xc3\xa7\xc3\xa3o\n\xe2\x82\xac 5\n")
                           << QByteArrayList{"comunica\xc3\xa7\xc3\xa3o", "\xe2\x82\xac 5"};
    QTest::newRow("not utf-8: latin-1") << QByteArray("a\xff" "b\xc3(\n")
                                        << QByteArrayList{"a\xc3\xbf" "b\xc3\x83("};
    QTest::newRow("latin-1 and utf-8 per line") << QByteArray("comunica\xe7\xe3o\ncomunica\xc3\xa7\xc3\xa3o\n")
                                                << QByteArrayList{"comunica\xc3\xa7\xc3\xa3o", "comunica\xc3\xa7\xc3\xa3o"};
    // The tail begins exactly at a line: its first byte is kept, even one that
    // would continue a UTF-8 character ("\xba" is "º" in Latin-1).
    QTest::newRow("10246 bytes, tail at a line start") << QByteArray("hello\n\xba" + filler + "yyyyyyy\n")
                                                       << QByteArrayList{"\xc2\xba" + filler + "yyyyyyy"};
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
    QCOMPARE(reader.followInterval(), reader.isWatching() ? 0 : 1000);
}

void TestFileIO::readFailures_data()
{
    QTest::addColumn<QString>("kind");    // what stands at the path
    QTest::addColumn<QString>("reason");  // after "Não foi possível abrir PATH: "
    QTest::addColumn<QString>("english");
    QTest::addColumn<FileIO::State>("state");
    QTest::addColumn<bool>("follows");  // by notification, or by the poll where that is refused

    QTest::newRow("source empty") << "empty" << QString() << QString() << FileIO::State::Idle << false;
    // Each reason named, not a bare "cannot open".
    QTest::newRow("missing file") << "missing" << "arquivo inexistente" << "no such file" << FileIO::State::Blind << true;
    QTest::newRow("a folder") << "folder" << "é uma pasta, não um arquivo comum" << "is a folder, not a regular file"
                              << FileIO::State::Blind << true;
    QTest::newRow("a FIFO") << "fifo" << "não é um arquivo comum" << "not a regular file" << FileIO::State::Blind << true;
    QTest::newRow("a device") << "device" << "não é um arquivo comum" << "not a regular file" << FileIO::State::Blind << true;
    QTest::newRow("a socket") << "socket" << "não é um arquivo comum" << "not a regular file" << FileIO::State::Blind << true;
    QTest::newRow("unreadable") << "unreadable" << "sem permissão de leitura" << "permission denied"
                                << FileIO::State::Blind << true;
}

void TestFileIO::readFailures()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, english);
    QFETCH(FileIO::State, state);
    QFETCH(bool, follows);

    QString path = m_path;
    int socketFd = -1;
    auto closeSocket = qScopeGuard([&] {
        if (socketFd >= 0)
            ::close(socketFd);
    });
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("socket")) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(name.size() < int(sizeof address.sun_path));
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QCOMPARE(::bind(socketFd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    } else if (kind == QLatin1String("device")) {
        path = QStringLiteral("/dev/null");
    } else if (kind == QLatin1String("unreadable")) {
        if (::geteuid() == 0)
            QSKIP("root reads a file whatever its mode");
        writeFile(path, "secret\n", QIODevice::WriteOnly);
        QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }

    FileIO reader;
    if (kind != QLatin1String("empty"))
        reader.setSource(path);
    QSignalSpy opened(&reader, &FileIO::openedChanged);
    QVERIFY(opened.isValid());
    QList<QString> order;
    connect(&reader, &FileIO::error, this, [&](const QString &msg) { order << QStringLiteral("error ") + msg; });
    connect(&reader, &FileIO::readCompleted, this, [&](const QJsonArray &array) {
        order << QStringLiteral("readCompleted %1").arg(array.size());
    });
    reader.read();

    const QString message = reason.isEmpty() ? QStringLiteral("source is empty")
                                             : QStringLiteral("Não foi possível abrir ") + path + QStringLiteral(": ") + reason;
    QCOMPARE(order, (QList<QString>{QStringLiteral("error ") + message, QStringLiteral("readCompleted 0")}));
    QCOMPARE(reader.openFailureReason(FileIO::Language::English), english);
    // Never "open" while nothing is: the page's status bar reads this.
    QCOMPARE(reader.isOpened(), false);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(reader.state(), state);
    if (kind == QLatin1String("device"))
        return;  // /dev's folder may or may not be watchable here
    QCOMPARE(reader.followInterval(), follows && !reader.isWatching() ? 1000 : 0);
    QCOMPARE(reader.isWatching() || reader.followInterval() > 0, follows);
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

void TestFileIO::spansOfTheFirstRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<qint64>>("ends");  // where each line ends; the first begins at first
    QTest::addColumn<qint64>("first");
    QTest::addColumn<bool>("cut");

    const QByteArray filler(10231, 'y');
    QTest::newRow("empty file") << QByteArray() << QList<qint64>{0} << qint64(0) << false;
    QTest::newRow("two lines, no final newline") << QByteArray("a\r\nb") << QList<qint64>{3, 4} << qint64(0) << false;
    QTest::newRow("10241 bytes: first line cut") << QByteArray("Xfirst\n" + filler + "yy\n")
                                                 << QList<qint64>{7, 10241} << qint64(1) << true;
    QTest::newRow("cut inside a character") << QByteArray("\xc3\xa7" "first\n" + filler + "y\n")
                                            << QList<qint64>{8, 10241} << qint64(2) << true;
    QTest::newRow("tail at a line start") << QByteArray("hello\n" + filler + "abcdefgh\n")
                                          << QList<qint64>{10246} << qint64(6) << false;
}

// Where each delivered line lies, so that history can go on from the first whole one.
void TestFileIO::spansOfTheFirstRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<qint64>, ends);
    QFETCH(qint64, first);
    QFETCH(bool, cut);
    writeFile(m_path, content, QIODevice::WriteOnly);

    FileIO reader;
    reader.setSource(m_path);
    QVector<FileIO::LineSpan> spans;
    int lines = -1;
    connect(&reader, &FileIO::readCompleted, this, [&](const QJsonArray &array) {
        spans = reader.deliveredSpans();
        lines = array.size();
    });
    reader.read();
    QCOMPARE(spans.size(), lines);
    QCOMPARE(spans.size(), ends.size());
    qint64 begin = first;
    for (int i = 0; i < spans.size(); ++i) {
        QCOMPARE(spans.at(i).generation, 1);
        QCOMPARE(spans.at(i).begin, begin);
        QCOMPARE(spans.at(i).end, ends.at(i));
        QCOMPARE(spans.at(i).cut, i == 0 && cut);
        begin = ends.at(i);
    }
    QCOMPARE(reader.deliveredEnd(), qint64(content.size()));
    QVERIFY(reader.handle() >= 0);
    QVERIFY(reader.deliveredSpans().isEmpty());
}

// Appended lines, then a truncation, then a rotation: each file a generation of its own.
void TestFileIO::spansWhileFollowing()
{
    writeFile(m_path, "one\n", QIODevice::WriteOnly);
    FileIO reader(quickPoll());
    reader.setSource(m_path);
    QList<QPair<QString, FileIO::LineSpan>> got;
    connect(&reader, &FileIO::linesAppended, this, [&](const QStringList &lines) {
        QCOMPARE(reader.deliveredSpans().size(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            got.append({lines.at(i), reader.deliveredSpans().at(i)});
    });
    reader.read();
    QCOMPARE(reader.generation(), 1);

    auto check = [&](const QString &text, int generation, qint64 begin, qint64 end) {
        QVERIFY2(!got.isEmpty(), qPrintable(text));
        const auto line = got.takeFirst();
        QCOMPARE(line.first, text);
        QCOMPARE(line.second.generation, generation);
        QCOMPARE(line.second.begin, begin);
        QCOMPARE(line.second.end, end);
        QVERIFY(!line.second.cut);
    };
    writeFile(m_path, "two\r\n\nthree\npart", QIODevice::Append);
    QTRY_COMPARE(got.size(), 2);
    check(QStringLiteral("two"), 1, 4, 9);
    check(QStringLiteral("three"), 1, 10, 16);
    QVERIFY(got.isEmpty());
    QCOMPARE(reader.deliveredEnd(), qint64(16));

    writeFile(m_path, "x\n", QIODevice::WriteOnly | QIODevice::Truncate);
    QTRY_COMPARE(got.size(), 2);
    check(QStringLiteral("part"), 1, 16, 20);
    check(QStringLiteral("x"), 2, 0, 2);
    QCOMPARE(reader.generation(), 2);

    const int before = reader.handle();
    QVERIFY(QFile::rename(m_path, m_path + QStringLiteral(".1")));
    writeFile(m_path, "new\n", QIODevice::WriteOnly);
    QTRY_COMPARE(got.size(), 1);
    check(QStringLiteral("new"), 3, 0, 4);
    QCOMPARE(reader.generation(), 3);
    QVERIFY(reader.handle() >= 0);
    Q_UNUSED(before)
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

    FileIO reader(quickPoll());
    reader.setSource(m_path);
    QSignalSpy completed(&reader, &FileIO::readCompleted);
    QSignalSpy appended(&reader, &FileIO::linesAppended);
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
    QTRY_COMPARE(linesOf(appended), QStringList{QStringLiteral("one more")});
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
    // Replaced in one step by a file renamed over it; then followed in the new one.
    QTest::newRow("replaced by rename") << true << QByteArray("old\n") << QList<Step>{
        {Action::Append, "old tail\n", {}, false},
        {Action::Replace, "new 1\n", {"old tail", "new 1"}},
        {Action::Append, "new 2\n", {"new 2"}},
    };
    // Moved away and created again only later.
    QTest::newRow("moved away, created later") << true << QByteArray("old\n") << QList<Step>{
        {Action::MoveAway, {}, {}},
        {Action::Create, "fresh\n", {"fresh"}},
        {Action::Append, "fresher\n", {"fresher"}},
    };
    // Truncated and at once written past where it was read to: nothing of the
    // new content is lost, as a re-read from its start would find it.
    QTest::newRow("truncated, then a larger write") << true << QByteArray("before 1\nbefore 2\n") << QList<Step>{
        {Action::Truncate, "after-trunc 1\nafter-trunc 2\nafter-trunc 3\n", {"after-trunc 1", "after-trunc 2", "after-trunc 3"}},
        {Action::Append, "after-trunc 4\n", {"after-trunc 4"}},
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

    FileIO reader(quickPoll());
    reader.setSource(m_path);
    QSignalSpy appended(&reader, &FileIO::linesAppended);
    QVERIFY(appended.isValid());
    reader.read();
    QVERIFY(!reader.isWatching());
    QCOMPARE(reader.followInterval(), kQuickPoll);

    // A step that expects nothing has had several looks at the file meanwhile.
    followSteps(steps, appended, 10 * kQuickPoll);
}

void TestFileIO::followSteps(const QList<Step> &steps, QSignalSpy &appended, int quietMs) const
{
    // Steps without a look of their own are applied with no turn of the event
    // loop in between, so their lines come with the next step's.
    const QString away = m_path + QStringLiteral(".1");
    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        if (step.tick)
            appended.clear();
        apply(step, away);
        if (QTest::currentTestFailed())
            return;
        if (!step.tick)
            continue;
        const QStringList expected = decoded(step.expected);
        const auto got = [&] {
            return QStringLiteral("step %1: got \"%2\"").arg(i).arg(linesOf(appended).join(QLatin1String("\", \"")));
        };
        if (expected.isEmpty()) {
            QVERIFY2(!appended.wait(quietMs), qPrintable(got()));
            continue;
        }
        // The bound only limits a failure; the lines come within milliseconds.
        QTRY_VERIFY2_WITH_TIMEOUT(linesOf(appended) == expected, qPrintable(got()), 10000);
    }
}

// The same changes, seen by file-change notification alone: the poll, where it
// runs at all (the file moved away), is too slow to deliver anything here.
void TestFileIO::followNotified_data()
{
    follow_data();
}

void TestFileIO::followNotified()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, initial);
    QFETCH(QList<Step>, steps);
    if (!notificationAvailable())
        QSKIP("the system refuses file-change notification here");
    if (exists)
        writeFile(m_path, initial, QIODevice::WriteOnly);

    FileIOOptions options;
    options.pollPeriod = 24 * 3600 * 1000;
    FileIO reader(options);
    reader.setSource(m_path);
    QSignalSpy appended(&reader, &FileIO::linesAppended);
    QVERIFY(appended.isValid());
    reader.read();
    QVERIFY(reader.isWatching());
    QCOMPARE(reader.followInterval(), 0);

    // A notification comes within milliseconds.
    followSteps(steps, appended, 100);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(reader.isWatching());
    QCOMPARE(reader.followInterval(), 0);
}

void TestFileIO::followsOnItsOwnTimer_data()
{
    QTest::addColumn<bool>("notify");
    QTest::addColumn<int>("interval");  // of the poll while idle

    // Told of the change: nothing runs while the log is idle.
    QTest::newRow("notification") << true << 0;
    // Where the system refuses notification: one period of 1000 ms.
    QTest::newRow("poll") << false << 1000;
}

void TestFileIO::followsOnItsOwnTimer()
{
    QFETCH(bool, notify);
    QFETCH(int, interval);
    if (notify && !notificationAvailable())
        QSKIP("the system refuses file-change notification here");
    writeFile(m_path, "first\n", QIODevice::WriteOnly);
    FileIOOptions options;
    options.notification = notify;
    FileIO reader(options);
    reader.setSource(m_path);
    QSignalSpy appended(&reader, &FileIO::linesAppended);
    QVERIFY(appended.isValid());
    reader.read();
    QCOMPARE(reader.isWatching(), notify);
    QCOMPARE(reader.followInterval(), interval);
    writeFile(m_path, "second\n", QIODevice::Append);
    QVERIFY(appended.wait(5000));
    QCOMPARE(linesOf(appended), QStringList{QStringLiteral("second")});
    QCOMPARE(reader.followInterval(), interval);
}

// C++ readers take the lines of one look as one batch, with their spans.
void TestFileIO::batchOfLines()
{
    writeFile(m_path, "one\n", QIODevice::WriteOnly);
    FileIO reader(quickPoll());
    reader.setSource(m_path);
    QList<QStringList> batches;
    QVector<FileIO::LineSpan> spans;
    connect(&reader, &FileIO::linesAppended, this, [&](const QStringList &lines) {
        batches << lines;
        spans = reader.deliveredSpans();
    });
    reader.read();
    writeFile(m_path, "two\n\nthree\r\nfour", QIODevice::Append);
    QTRY_VERIFY(!batches.isEmpty());
    QCOMPARE(batches, (QList<QStringList>{{QStringLiteral("two"), QStringLiteral("three")}}));
    QCOMPARE(spans.size(), 2);
    QCOMPARE(spans.at(0).begin, qint64(4));
    QCOMPARE(spans.at(0).end, qint64(8));
    QCOMPARE(spans.at(1).begin, qint64(9));
    QCOMPARE(spans.at(1).end, qint64(16));
    QVERIFY(reader.deliveredSpans().isEmpty());
    // Nothing new: no batch, however many looks.
    QSignalSpy appended(&reader, &FileIO::linesAppended);
    QVERIFY(appended.isValid());
    QVERIFY(!appended.wait(10 * kQuickPoll));
    QCOMPARE(batches.size(), 1);
}

// The byte block says what the lines say, whether or not anyone also takes
// the lines as text; a truncation's last unfinished line comes first.
void TestFileIO::utf8BlockAsTheLinesRead_data()
{
    QTest::addColumn<bool>("alsoText");
    QTest::newRow("bytes alone") << false;
    QTest::newRow("beside the lines") << true;
}

void TestFileIO::utf8BlockAsTheLinesRead()
{
    QFETCH(bool, alsoText);
    writeFile(m_path, "start\n", QIODevice::WriteOnly);
    FileIO reader(quickPoll());
    reader.setSource(m_path);
    QByteArray bytes;
    QStringList texts;
    connect(&reader, &FileIO::utf8LinesAppended, this, [&](const QByteArray &block) { bytes += block; });
    if (alsoText)
        connect(&reader, &FileIO::linesAppended, this, [&](const QStringList &lines) { texts << lines; });
    reader.read();

    // UTF-8, Latin-1, CRLF, empty lines, a tab, and an unfinished line.
    writeFile(m_path, "a\xc3\xa7\xc3\xa3o\r\n\n\r\ncomunica\xe7\xe3o\nx\ty\nhalf", QIODevice::Append);
    const QByteArray expected("a\xc3\xa7\xc3\xa3o\ncomunica\xc3\xa7\xc3\xa3o\nx\ty\n");
    QTRY_COMPARE(bytes, expected);
    // Truncated: what was held back shows as it stands, then the new start.
    writeFile(m_path, "new\n", QIODevice::WriteOnly);
    QTRY_COMPARE(bytes, expected + "half\nnew\n");
    if (alsoText) {
        QStringList fromBytes = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        fromBytes.removeLast();
        QCOMPARE(texts, fromBytes);
    }
}

void TestFileIO::sourceChangedAfterRead()
{
    const QString other = m_dir->filePath(QStringLiteral("other.log"));
    writeFile(m_path, "first\n", QIODevice::WriteOnly);
    writeFile(other, "other\n", QIODevice::WriteOnly);
    FileIO reader(quickPoll());
    QSignalSpy changed(&reader, &FileIO::sourceChanged);
    QSignalSpy completed(&reader, &FileIO::readCompleted);
    QSignalSpy appended(&reader, &FileIO::linesAppended);
    QVERIFY(changed.isValid() && completed.isValid() && appended.isValid());

    // Setting the source only stores it: no signal, and the opened file is still followed.
    reader.setSource(m_path);
    reader.read();
    reader.setSource(other);
    QCOMPARE(reader.source(), other);
    QCOMPARE(changed.count(), 0);
    writeFile(m_path, "second\n", QIODevice::Append);
    writeFile(other, "other 2\n", QIODevice::Append);
    QTRY_COMPARE(linesOf(appended), QStringList{QStringLiteral("second")});
    QVERIFY(!appended.wait(10 * kQuickPoll));

    // A second read() starts afresh from the new source.
    reader.read();
    QCOMPARE(completed.count(), 2);
    QCOMPARE(linesOf(completed.at(1).at(0).toJsonArray()), (QStringList{QStringLiteral("other"), QStringLiteral("other 2")}));
}

// The element's line-by-line signal: one log line object for each line of a
// batch, in order, each with its own span, beside the batch itself.
void TestFileIO::oneObjectPerLine()
{
    writeFile(m_path, "one\n", QIODevice::WriteOnly);
    FileIO reader(quickPoll());
    reader.setSource(m_path);
    QList<QJsonObject> objects;
    QVector<FileIO::LineSpan> spans;
    connect(&reader, &FileIO::fileContentChanged, this, [&](const QJsonObject &line) {
        objects << line;
        spans += reader.deliveredSpans();
    });
    QSignalSpy batches(&reader, &FileIO::linesAppended);
    reader.read();
    writeFile(m_path, "two\n\nthree\r\nfour", QIODevice::Append);
    QTRY_COMPARE(objects.size(), 2);
    QCOMPARE(objects.at(0), QJsonObject({{QStringLiteral("log"), QStringLiteral("two")}}));
    QCOMPARE(objects.at(1), QJsonObject({{QStringLiteral("log"), QStringLiteral("three")}}));
    QCOMPARE(spans.size(), 2);
    QCOMPARE(spans.at(1).begin, qint64(9));
    QCOMPARE(linesOf(batches), (QStringList{QStringLiteral("two"), QStringLiteral("three")}));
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
