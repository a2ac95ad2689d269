/*
 * Runs the built command-line tool as a child process and checks what its tail command prints, how
 * it follows a changing file and how it ends. Most tests write a log into a fresh temporary
 * directory, launch the tool with start(), collect its output until the expected bytes are there,
 * change the file with append(), and finally send a signal that must lead to exit code 0. Output
 * is gathered inside the QTRY macros, whose condition is evaluated repeatedly: each evaluation
 * adds just the newly arrived bytes to a local buffer. Changes to the file come after the first
 * output has been seen, since otherwise they could be taken for part of the initial view.
 */
#include "testsupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

// `orv-tools-cli tail FILE`: the log reader on a terminal.
class TestCliTail : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test row, so no row sees the files of another.
    void init();
    void usageErrors_data();
    void usageErrors();
    void follows_data();
    void follows();
    void linesAndGrep_data();
    void linesAndGrep();
    void burst_data();
    void burst();
    void openFailureSaysWhy_data();
    void openFailureSaysWhy();
    void hugeCountStopsAtWhatItHolds();
    void signalEndsTheSearch_data();
    void signalEndsTheSearch();
    void longPatternAgainstLongLine_data();
    void longPatternAgainstLongLine();
    void newestLineShownWhateverItsLength_data();
    void newestLineShownWhateverItsLength();
    void truncatedThenLargerWriteLosesNothing();
    void terminalShownControlsEscaped();

private:
    void start(QProcess &process, const QStringList &args);
    static void append(const QString &path, const QByteArray &bytes);

    // Directory of the running row; the logs and the tool's HOME lie in it. Replacing it in init()
    // deletes the previous one with its contents.
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestCliTail::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Launches "orv-tools-cli tail" with args appended, cut off from the user's own settings: HOME and
// the configuration folder point into the temporary directory and ORV_TOOLS_CONFIG is removed.
// LC_ALL=C fixes the locale, since tests compare messages word for word. A failed check leaves
// just this helper, and the calling test goes on.
void TestCliTail::start(QProcess &process, const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("ORV_TOOLS_CONFIG"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(env);
    process.start(TestSupport::binaryDir() + QStringLiteral("/tools/cli/orv-tools-cli"),
                  QStringList{QStringLiteral("tail")} + args);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

// Adds bytes at the end, creating the file if it is absent. The file is closed when f goes out of
// scope, so the bytes are visible to the tool once this returns.
void TestCliTail::append(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

void TestCliTail::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no file") << QStringList();
    QTest::newRow("two files") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("an unknown option") << QStringList{QStringLiteral("-f"), QStringLiteral("x.log")};
    // Here x.log stands where the number belongs, and it isn't one.
    QTest::newRow("-n without a number") << QStringList{QStringLiteral("-n"), QStringLiteral("x.log")};
    QTest::newRow("-n negative") << QStringList{QStringLiteral("-n"), QStringLiteral("-3"), QStringLiteral("x.log")};
    QTest::newRow("--grep without text") << QStringList{QStringLiteral("x.log"), QStringLiteral("--grep")};
}

void TestCliTail::usageErrors()
{
    QFETCH(QStringList, args);
    QProcess process;
    start(process, args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // A usage error has its own exit code, 2, apart from the 0 that ends a followed log.
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("Usage: orv-tools-cli tail [-n LINES] [--grep TEXT] FILE"));
}

void TestCliTail::follows_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("signal");

    QTest::newRow("existing file, SIGTERM") << true << int(SIGTERM);
    QTest::newRow("missing file, SIGINT") << false << int(SIGINT);
}

void TestCliTail::follows()
{
    QFETCH(bool, exists);
    QFETCH(int, signal);
    const QString path = m_dir->filePath(QStringLiteral("cco-ser.log"));
    if (exists)
        append(path, "comunica\xc3\xa7\xc3\xa3o\nsecond\n");

    QProcess process;
    start(process, {path});
    QByteArray out;
    QByteArray err;
    if (exists) {
        // Compared with ==, so anything printed beyond these two lines fails the test.
        QTRY_VERIFY((out += process.readAllStandardOutput()) == "comunica\xc3\xa7\xc3\xa3o\nsecond\n");
    } else {
        // The file is created only after this message, which proves that the tool started without
        // it.
        QTRY_VERIFY((err += process.readAllStandardError()).contains(": no such file (waiting for it)"));
    }

    // Appended lines (and a file created later) come through within a tick or two.
    append(path, "appended\n\n");
    // The text appended ends in an empty line, yet the output has to end right after "appended":
    // the empty line must not arrive together with it.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).endsWith("appended\n"), 5000);

    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    // QProcess reports a process killed by a signal as CrashExit. NormalExit with code 0 therefore
    // means that the tool caught the signal and left by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestCliTail::linesAndGrep_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArrayList>("expected");  // what it prints before anything is appended
    QTest::addColumn<QByteArrayList>("appended");  // what it prints of the lines appended then

    // Must build the same text as the loop in linesAndGrep(). Numbers ending in 07 carry ERRO: 7,
    // 107, and so on up to 1907.
    auto line = [](int i) -> QByteArray {
        return "2024-05-02 08:00:00 " + QByteArray(i % 100 == 7 ? "ERRO" : "INFO") + " linha " + QByteArray::number(i);
    };
    QByteArrayList last3{line(1997), line(1998), line(1999)};
    // 1501 to 1999 are 499 numbered lines; the accented line after 1990 makes 500, the count asked
    // for with -n.
    QByteArrayList last500;
    for (int i = 1501; i < 2000; ++i) {
        last500 << line(i);
        if (i == 1990)
            last500 << "comunica\xc3\xa7\xc3\xa3o antiga";
    }
    // The last two ERRO lines of the file, 100 lines apart. The pattern "erro" is in lower case,
    // so they are found only if case is ignored.
    const QByteArrayList errors{line(1807), line(1907)};

    // More than the first view holds: read from further back, whole lines only.
    QTest::newRow("-n 3") << QStringList{QStringLiteral("-n"), QStringLiteral("3")} << last3
                          << QByteArrayList{"comunica\xc3\xa7\xc3\xa3o", "ERRO novo"};
    QTest::newRow("-n 500") << QStringList{QStringLiteral("-n"), QStringLiteral("500")} << last500
                            << QByteArrayList{"comunica\xc3\xa7\xc3\xa3o", "ERRO novo"};
    // The last matching lines, however far back; appended ones filtered too.
    QTest::newRow("--grep erro -n 2") << QStringList{QStringLiteral("--grep"), QStringLiteral("erro"), QStringLiteral("-n"), QStringLiteral("2")}
                                      << errors << QByteArrayList{"ERRO novo"};
    // Ignoring case has to work beyond ASCII too: the upper-case pattern must match a line that
    // the file holds in lower case and in Latin-1.
    QTest::newRow("--grep, an accent") << QStringList{QStringLiteral("--grep"), QStringLiteral("COMUNICAÇÃO")}
                                       << QByteArrayList{"comunica\xc3\xa7\xc3\xa3o antiga"}
                                       << QByteArrayList{"comunica\xc3\xa7\xc3\xa3o"};
}

void TestCliTail::linesAndGrep()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArrayList, expected);
    QFETCH(QByteArrayList, appended);
    const QString path = m_dir->filePath(QStringLiteral("orvhttps.log"));
    QByteArray content;
    for (int i = 0; i < 2000; ++i) {
        content += "2024-05-02 08:00:00 " + QByteArray(i % 100 == 7 ? "ERRO" : "INFO") + " linha " + QByteArray::number(i) + '\n';
        // Latin-1 bytes: 0xE7 and 0xE3 are one byte each, while the expected text has the two-byte
        // UTF-8 forms C3 A7 and C3 A3.
        if (i == 1990)
            content += "comunica\xe7\xe3o antiga\n";
    }
    append(path, content);

    QProcess process;
    start(process, options + QStringList{path});
    QByteArray out;
    const QByteArray first = expected.isEmpty() ? QByteArray() : expected.join('\n') + '\n';
    // Wait for the initial view before appending; lines added earlier would count among the last
    // -n lines and push out expected ones.
    if (!expected.isEmpty())
        QTRY_VERIFY((out += process.readAllStandardOutput()).size() >= first.size());
    // An older driver's line in Latin-1 comes out in UTF-8.
    append(path, "comunica\xe7\xe3o\nERRO novo\n");
    const QByteArray all = first + (appended.isEmpty() ? QByteArray() : appended.join('\n') + '\n');
    // Waiting for the size and comparing afterwards makes wrong content show up as a difference,
    // not as a timeout.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).size() >= all.size(), 5000);
    QCOMPARE(out, all);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

void TestCliTail::burst_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("every");  // which appended lines it prints: every n-th

    QTest::newRow("all lines") << QStringList() << 1;
    QTest::newRow("--grep") << QStringList{QStringLiteral("--grep"), QStringLiteral("erro")} << 10;
}

// Megabytes appended at once come out whole and in order, more than one look at the file takes.
void TestCliTail::burst()
{
    QFETCH(QStringList, options);
    QFETCH(int, every);
    const QString path = m_dir->filePath(QStringLiteral("cco-ser.log"));
    // Contains ERRO, so both rows print it, and its arrival shows that the tool is following
    // before the burst begins.
    append(path, "2024-05-02 08:00:00 ERRO start\n");

    QProcess process;
    start(process, options + QStringList{path});
    QByteArray out;
    QTRY_VERIFY((out += process.readAllStandardOutput()) == "2024-05-02 08:00:00 ERRO start\n");

    QByteArray burst;
    QByteArray expected = out;
    for (int i = 0; i < 40000; ++i) {
        const QByteArray line = "2024-05-02 08:00:01 " + QByteArray(i % 10 == 3 ? "ERRO" : "INFO")
                                + " [Comunicador] lote " + QByteArray::number(i) + " concluido\n";
        burst += line;
        // With every = 1 both sides are 0 and each line counts. With every = 10 it holds for i =
        // 3, 13, 23 and so on, exactly the lines written with ERRO above.
        if (i % every == 3 % every)
            expected += line;
    }
    // Guards the test's own premise. A line has about 60 bytes, so 40000 of them make some 2.39
    // million, above the 2097152 required here.
    QVERIFY(burst.size() > (1 << 21));
    // Large writes, as a busy writer's buffer is flushed.
    for (int at = 0; at < burst.size(); at += 1 << 19)
        append(path, burst.mid(at, 1 << 19));
    // The bound only limits a failure.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).size() >= expected.size(), 30000);
    // The size is compared first, so lost or doubled lines show up as a difference in bytes.
    QCOMPARE(out.size(), expected.size());
    QVERIFY(out == expected);

    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

void TestCliTail::openFailureSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("missing") << "missing" << QByteArray("no such file");
    QTest::newRow("a folder") << "folder" << QByteArray("is a folder, not a regular file");
    QTest::newRow("a FIFO") << "fifo" << QByteArray("not a regular file");
}

// A path tail cannot open: the reason, in English, and it keeps waiting.
void TestCliTail::openFailureSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, reason);
    const QString path = m_dir->filePath(QStringLiteral("x.log"));
    // For "missing" nothing is created. The FIFO has no writer, and a plain blocking open for
    // reading would hang on it, so the message also shows that the tool doesn't get stuck there.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    QProcess process;
    start(process, {path});
    QByteArray err;
    const QByteArray expected = "orv-tools-cli tail: cannot open " + QFile::encodeName(path) + ": " + reason + " (waiting for it)\n";
    QTRY_VERIFY((err += process.readAllStandardError()).contains(expected));
    ::kill(pid_t(process.processId()), SIGTERM);
    // The signal must end the tool while it is still waiting for a file it can open.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

// -n far beyond what a sparse file of gigabytes holds in lines: the last
// pieces up to the most tail holds, a note of it, and following goes on.
void TestCliTail::hugeCountStopsAtWhatItHolds()
{
    const QString path = m_dir->filePath(QStringLiteral("sparse.log"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Enlarging the empty file leaves a hole that reads as zero bytes. It holds no newline, so
        // the 2 GiB are a single line and the count in -n can't be reached.
        QVERIFY(f.resize(qint64(2) << 30));
    }
    QProcess process;
    start(process, {QStringLiteral("-n"), QStringLiteral("2147483647"), path});
    QByteArray err;
    QByteArray out;
    // QProcess buffers standard output while this waits for standard error, so the megabytes
    // printed meanwhile neither block the tool nor get lost.
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains("MiB are held"), 20000);
    QTRY_VERIFY((out += process.readAllStandardOutput()).size() >= 16 * 1024 * 1024);
    // Together with the wait above this allows 16 to 18 MiB: the tool must use what it holds, and
    // the marks and line ends added to the rows need some room.
    QVERIFY(out.size() <= 18 * 1024 * 1024);
    // Each row a piece of the one endless line, marked as such.
    QVERIFY(out.startsWith("[\xe2\x80\xa6]"));
    QVERIFY(out.endsWith("\n"));

    // The leading newline ends the endless line, so "after" stands on a line of its own.
    append(path, "\nafter\n");
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).endsWith("after\n"), 5000);
    ::kill(pid_t(process.processId()), SIGINT);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestCliTail::signalEndsTheSearch_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// --grep looking back through a sparse file far too large to finish: a signal
// ends it at once, with nothing printed.
void TestCliTail::signalEndsTheSearch()
{
    QFETCH(int, signal);
    const QString path = m_dir->filePath(QStringLiteral("sparse.log"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 64 GiB without a match: the search must still be running when the signal arrives, or the
        // test would prove nothing.
        QVERIFY(f.resize(qint64(64) << 30));
    }
    QProcess process;
    start(process, {QStringLiteral("--grep"), QStringLiteral("nowhere"), QStringLiteral("-n"), QStringLiteral("1"), path});
    // Open means the handlers are in place: they are installed first.
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(process.processId());
    // On Linux each entry in /proc/PID/fd is a link to an open file, so a link to path shows that
    // the tool has opened the log. A signal sent before its handlers exist would kill it and end
    // in CrashExit.
    auto opened = [&] {
        for (const QFileInfo &fd : QDir(fdDir).entryInfoList(QDir::Files | QDir::System))
            if (fd.symLinkTarget() == path)
                return true;
        return false;
    };
    QTRY_VERIFY(opened());
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The tool has finished by now, so this is its complete output.
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
}

void TestCliTail::longPatternAgainstLongLine_data()
{
    QTest::addColumn<QByteArray>("pattern");
    // Near-misses at every position, from either end of the pattern.
    QTest::newRow("a...ab") << QByteArray(20 * 1024 - 1, 'a') + 'b';
    // The mirror image, costly for a comparison that starts at the pattern's end.
    QTest::newRow("ba...a") << 'b' + QByteArray(20 * 1024 - 1, 'a');
    // 10239 times "ab" plus "aa" is again 20480 bytes; it differs from the alternating line only
    // in its last byte.
    QTest::newRow("(ab)...aa") << QByteArray("ab").repeated(10 * 1024 - 1) + "aa";
}

// A 20 KB pattern against a 1 MB line of near-misses: looked through in
// proportion to the line, the older matching line found.
void TestCliTail::longPatternAgainstLongLine()
{
    QFETCH(QByteArray, pattern);
    const QString path = m_dir->filePath(QStringLiteral("long.log"));
    const QByteArray match = "older " + pattern + " here";
    // One MiB built so that it nearly matches but never does: a line of "a" has no "b", and
    // "abab..." has no "aa". Comparing byte by byte at each position could take about 21 thousand
    // million steps, far too many for the wait below.
    QByteArray noise = pattern.startsWith("ab") ? QByteArray("ab").repeated(512 * 1024) : QByteArray(1024 * 1024, 'a');
    append(path, match + '\n' + noise + '\n');

    QProcess process;
    start(process, {QStringLiteral("--grep"), QString::fromLatin1(pattern), QStringLiteral("-n"), QStringLiteral("1"), path});
    QByteArray out;
    // The extra byte is the newline after the matching line.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).size() >= match.size() + 1, 10000);
    QCOMPARE(out, match + '\n');
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

void TestCliTail::newestLineShownWhateverItsLength_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("length");     // of the newest line
    // A prefix of one byte means that the line is shown whole; a longer one is the mark put before
    // a shortened line. The test tells the two cases apart by this size.
    QTest::addColumn<QByteArray>("prefix");  // what its output begins with
    QTest::addColumn<int>("shown");      // bytes of the line shown

    const int piece = 1024 * 1024;
    QTest::newRow("20 KB, the first view") << QStringList() << 20 * 1024 << QByteArray("<") << 20 * 1024;
    QTest::newRow("20 KB, -n 1") << QStringList{QStringLiteral("-n"), QStringLiteral("1")} << 20 * 1024 << QByteArray("<") << 20 * 1024;
    // Longer than a row: its last row, marked as the rest of a longer line.
    QTest::newRow("3 MiB, the first view") << QStringList() << 3 * piece << QByteArray("[\xe2\x80\xa6]") << piece;
}

// The newest line longer than the first view: shown, not left out.
void TestCliTail::newestLineShownWhateverItsLength()
{
    QFETCH(QStringList, options);
    QFETCH(int, length);
    QFETCH(QByteArray, prefix);
    QFETCH(int, shown);
    const QString path = m_dir->filePath(QStringLiteral("long.log"));
    // The two brackets count towards length, hence the 2 taken off. They make a cut at either end
    // visible.
    QByteArray line = '<' + QByteArray(length - 2, 'x') + '>';
    append(path, "short older line\n" + line + '\n');

    QProcess process;
    start(process, options + QStringList{path});
    // For the 3 MiB row this is the 5-byte mark, the last 1048576 bytes of the line and a newline,
    // 1048582 bytes in all. The older short line is not expected in any row.
    const QByteArray expected = prefix.size() > 1 ? QByteArray(prefix + line.right(shown) + '\n') : QByteArray(line + '\n');
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).size() >= expected.size(), 10000);
    QCOMPARE(out.size(), expected.size());
    QVERIFY(out == expected);
    QVERIFY(out.startsWith(prefix));
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

// copytruncate, then more bytes than before in one write: every new line shown.
void TestCliTail::truncatedThenLargerWriteLosesNothing()
{
    const QString path = m_dir->filePath(QStringLiteral("cco-ser.log"));
    QByteArray before;
    for (int i = 0; i < 20; ++i)
        before += "before-" + QByteArray::number(i) + '\n';
    append(path, before);

    QProcess process;
    start(process, {path});
    QByteArray out;
    // The tool must have read to the end of the old content before the file is cut.
    QTRY_VERIFY((out += process.readAllStandardOutput()) == before);

    QByteArray after;
    // 590 bytes against the 190 before, so the size alone may never seem to shrink. A reader going
    // on from offset 190 would start inside "after-trunc-13" and lose the lines before it.
    for (int i = 0; i < 40; ++i)
        after += "after-trunc-" + QByteArray::number(i) + '\n';
    {
        QFile f(path);
        // ReadWrite keeps the content on opening, so the cut is made by resize(0) on the same
        // file, which is then written from its start.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(0));
        QCOMPARE(f.write(after), qint64(after.size()));
    }
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).size() >= before.size() + after.size(), 5000);
    QCOMPARE(out, before + after);
    ::kill(pid_t(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
}

// A terminal is shown a log's control characters escaped (ESC would clear it,
// a lone CR forge a line); a pipe gets the bytes as the log holds them.
void TestCliTail::terminalShownControlsEscaped()
{
    // A child of QProcess writes to a pipe; script(1) is what gives the tool a terminal here.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QSKIP("script(1), which gives the program a terminal, is not installed");
    const QString path = m_dir->filePath(QStringLiteral("controls.log"));
    append(path, QByteArray("ok \x1b[2J limpa\rforjada\n"));
    const QString cli = TestSupport::binaryDir() + QStringLiteral("/tools/cli/orv-tools-cli");

    QProcess terminal;
    terminal.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // script runs the command line passed with -c, -f flushes its output at once, -q drops its own
    // messages, and the recording goes to /dev/null.
    terminal.start(QStringLiteral("script"),
                   {QStringLiteral("-qfec"), QStringLiteral("%1 tail %2").arg(cli, path), QStringLiteral("/dev/null")});
    QVERIFY2(terminal.waitForStarted(), qPrintable(terminal.errorString()));
    QByteArray shown;
    // "forjada" comes last in the line, so once it is there both control characters before it have
    // been printed as well.
    QTRY_VERIFY_WITH_TIMEOUT((shown += terminal.readAllStandardOutput()).contains("forjada"), 10000);
    terminal.kill();
    terminal.waitForFinished();
    // The doubled backslashes stand for visible text: a backslash followed by x1b or r, in place
    // of the control byte.
    QVERIFY2(shown.contains("ok \\x1b[2J limpa\\rforjada"), shown.constData());
    QVERIFY(!shown.contains('\x1b'));

    QProcess pipe;
    // The same file once more, now through the pipe that start() sets up, so the bytes must come
    // out untouched.
    start(pipe, {path});
    QByteArray piped;
    QTRY_VERIFY_WITH_TIMEOUT((piped += pipe.readAllStandardOutput()).contains("forjada"), 10000);
    pipe.kill();
    pipe.waitForFinished();
    QCOMPARE(piped, QByteArray("ok \x1b[2J limpa\rforjada\n"));
}

QTEST_GUILESS_MAIN(TestCliTail)
#include "tst_clitail.moc"
