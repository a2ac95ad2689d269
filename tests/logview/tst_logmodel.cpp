#include "logview/fileio.h"
#include "logview/logline.h"
#include "logview/logmodel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The file's lines as a plain reading of its bytes gives them.
QStringList linesOf(const QByteArray &file)
{
    QStringList lines;
    int from = 0;
    while (from < file.size()) {
        const int nl = file.indexOf('\n', from);
        const int to = nl < 0 ? file.size() : nl;
        lines << LogLine::decode(file.constData() + from, to - from);
        from = nl < 0 ? file.size() : nl + 1;
    }
    return lines;
}

QByteArray numbered(int from, int count, const char *end = "\n")
{
    QByteArray bytes;
    for (int i = from; i < from + count; ++i)
        bytes += "2024-05-02 08:00:00 INFO linha " + QByteArray::number(i).rightJustified(5, '0') + end;
    return bytes;
}

QStringList rows(const LogModel &model)
{
    QStringList texts;
    for (int i = 0; i < model.count(); ++i)
        texts << model.get(i).value(QStringLiteral("log")).toString();
    return texts;
}

// Whether rows are consecutive lines of the file.
bool consecutive(const QStringList &rows, const QStringList &lines)
{
    if (rows.isEmpty())
        return true;
    const int at = lines.indexOf(rows.first());
    return at >= 0 && lines.mid(at, rows.size()) == rows;
}


// The poll alone, a look every few milliseconds: appended lines arrive at once.
FileIOOptions quickPoll()
{
    FileIOOptions options;
    options.pollPeriod = 10;
    options.notification = false;
    return options;
}
} // namespace

// The rows of a log page: the window over the file, its filter, selection and search.
class TestLogModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void historyToTheStart_data();
    void historyToTheStart();
    void filterOverAppendedLines_data();
    void filterOverAppendedLines();
    void boundedWindow();
    void pauseCountsNewLines();
    void startOfTheFile();
    void selectionCopyAndSave();
    void selectionForgetsRowsLetGo();
    void searchJumpsIntoHistory();
    void historyGoesBackIntoTheRotatedFile();

private:
    void write(const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate);
    void open(FileIO &reader, LogModel &model);

    QScopedPointer<QTemporaryDir> m_dir;
    QString m_path;
};

void TestLogModel::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("driver.log"));
}

void TestLogModel::write(const QByteArray &bytes, QIODevice::OpenMode mode)
{
    QFile f(m_path);
    QVERIFY(f.open(mode));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

void TestLogModel::open(FileIO &reader, LogModel &model)
{
    model.setReader(&reader);
    reader.setSource(m_path);
    reader.read();
}

void TestLogModel::historyToTheStart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("blockSize");

    QTest::newRow("lf") << numbered(0, 2000) << 300;
    QTest::newRow("crlf") << numbered(0, 2000, "\r\n") << 301;
    QTest::newRow("no final newline") << QByteArray(numbered(0, 1000) + "sem fim") << 4096;
    QTest::newRow("latin-1 and utf-8 per line")
        << QByteArray(numbered(0, 500) + "comunica\xe7\xe3o\ncomunica\xc3\xa7\xc3\xa3o\n" + numbered(500, 500)) << 1000;
    QTest::newRow("small file") << QByteArray("a\nb\n") << 300;
    QTest::newRow("empty file") << QByteArray() << 300;
    // The first view holds only the end of the newest line: that line is shown whole.
    QTest::newRow("newest line longer than the first view")
        << QByteArray(numbered(0, 100) + QByteArray(20 * 1024, 'z') + '\n') << 4096;
    QTest::newRow("the same, unfinished") << QByteArray(numbered(0, 100) + QByteArray(30 * 1024, 'z')) << 300;
}

// The first view without its cut line, then history block by block back to the first line.
void TestLogModel::historyToTheStart()
{
    QFETCH(QByteArray, content);
    QFETCH(int, blockSize);
    write(content);
    FileIO reader;
    LogModel model;
    model.setBlockSize(blockSize);
    open(reader, model);

    QStringList lines = linesOf(content);
    if (lines.isEmpty())
        lines << QString();
    QVERIFY(model.count() > 0);
    QVERIFY(consecutive(rows(model), lines));
    // Whole lines only: the first row is a line of the file, not the end of one.
    QVERIFY(lines.contains(rows(model).first()));
    QCOMPARE(rows(model).last(), lines.last());
    QVERIFY(model.atEnd());

    int loads = 0;
    while (!model.atStart()) {
        const int before = model.count();
        QVERIFY(model.loadOlder() > 0);
        QVERIFY(model.count() > before);
        QVERIFY(consecutive(rows(model), lines));
        QVERIFY(++loads < 10000);
    }
    QCOMPARE(rows(model), lines);
    QCOMPARE(model.loadOlder(), 0);
}

void TestLogModel::filterOverAppendedLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("problemsOnly");
    QTest::addColumn<QStringList>("shown");

    const QStringList all{QStringLiteral("08:00 INFO início"), QStringLiteral("08:01 ERRO falha 1"),
                          QStringLiteral("08:02 INFO sem erro"), QStringLiteral("08:03 AVISO lento"),
                          QStringLiteral("08:04 WARN retry"), QStringLiteral("08:05 ERROR falha 2")};
    QTest::newRow("no filter") << "" << false << all;
    QTest::newRow("text, any case") << "ERRO" << false << QStringList{all.at(1), all.at(2), all.at(5)};
    QTest::newRow("errors and warnings") << "" << true << QStringList{all.at(1), all.at(3), all.at(4), all.at(5)};
    QTest::newRow("both") << "falha" << true << QStringList{all.at(1), all.at(5)};
    QTest::newRow("accents folded") << "INÍCIO" << false << QStringList{all.at(0)};
}

// The filter holds for lines that arrive after it was set, and for those before.
void TestLogModel::filterOverAppendedLines()
{
    QFETCH(QString, text);
    QFETCH(bool, problemsOnly);
    QFETCH(QStringList, shown);
    write("08:00 INFO início\n08:01 ERRO falha 1\n");
    FileIO reader(quickPoll());
    LogModel model;
    open(reader, model);
    model.setFilterText(text);
    model.setProblemsOnly(problemsOnly);

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QVERIFY(inserted.isValid());
    write("08:02 INFO sem erro\n08:03 AVISO lento\n08:04 WARN retry\n08:05 ERROR falha 2\n", QIODevice::Append);
    QTRY_COMPARE(model.storedRows(), 6);
    QCOMPARE(rows(model), shown);

    // Cleared, everything is back in file order.
    model.setFilterText(QString());
    model.setProblemsOnly(false);
    QCOMPARE(model.count(), 6);
}

// Beyond the row limit the far end goes, and comes back when wanted.
void TestLogModel::boundedWindow()
{
    write(numbered(0, 5000));
    FileIO reader(quickPoll());
    LogModel model;
    model.setBlockSize(1024);
    model.setRowLimit(100);
    open(reader, model);
    model.setFollowing(false);

    for (int i = 0; i < 20; ++i) {
        model.loadOlder();
        QVERIFY(model.storedRows() <= 100);
    }
    QCOMPARE(model.storedRows(), 100);
    QVERIFY(!model.atEnd());
    QStringList lines = linesOf(numbered(0, 5000));
    QVERIFY(consecutive(rows(model), lines));
    QVERIFY(!rows(model).contains(lines.last()));

    // Lines arriving now are counted, not held.
    write(numbered(5000, 3), QIODevice::Append);
    QTRY_COMPARE(model.newLines(), 3);
    QCOMPARE(model.storedRows(), 100);
    lines = linesOf(numbered(0, 5003));

    // Going down again reads what was dropped, up to the newest line.
    int loads = 0;
    while (!model.atEnd()) {
        model.loadNewer();
        QVERIFY(model.storedRows() <= 100);
        QVERIFY(consecutive(rows(model), lines));
        QVERIFY(++loads < 1000);
    }
    QCOMPARE(rows(model).last(), lines.last());

    // Following again: from the newest line, the count cleared.
    model.loadOlder();
    model.follow();
    QVERIFY(model.following());
    QVERIFY(model.atEnd());
    QCOMPARE(model.newLines(), 0);
    QCOMPARE(rows(model).last(), lines.last());
    write(numbered(5003, 1), QIODevice::Append);
    QTRY_COMPARE(rows(model).last(), linesOf(numbered(5003, 1)).first());
    QVERIFY(model.storedRows() <= 100);
}

void TestLogModel::pauseCountsNewLines()
{
    write("a\nb\n");
    FileIO reader(quickPoll());
    LogModel model;
    open(reader, model);
    QSignalSpy following(&model, &LogModel::followingChanged);
    QVERIFY(following.isValid());
    model.setFollowing(false);
    QCOMPARE(following.count(), 1);

    write("c\nd\n\ne\n", QIODevice::Append);
    QTRY_COMPARE(model.newLines(), 3);
    QCOMPARE(rows(model), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                       QStringLiteral("d"), QStringLiteral("e")}));
    model.follow();
    QCOMPARE(model.newLines(), 0);
    QVERIFY(model.following());
    QCOMPARE(model.count(), 5);
}

// Straight to the first line, then down again to the newest one.
void TestLogModel::startOfTheFile()
{
    write(numbered(0, 3000));
    FileIO reader;
    LogModel model;
    model.setBlockSize(4096);
    open(reader, model);
    model.showStart();
    const QStringList lines = linesOf(numbered(0, 3000));
    QVERIFY(!model.following());
    QVERIFY(model.atStart());
    QVERIFY(!model.atEnd());
    QCOMPARE(rows(model).first(), lines.first());
    QVERIFY(consecutive(rows(model), lines));
    int loads = 0;
    while (!model.atEnd()) {
        model.loadNewer();
        QVERIFY(++loads < 1000);
    }
    QCOMPARE(rows(model), lines);
}

void TestLogModel::selectionCopyAndSave()
{
    write("l0\nl1\nl2\nl3\nl4\n");
    FileIO reader;
    LogModel model;
    open(reader, model);

    model.select(1);
    model.select(3, LogModel::SelectToggle);
    QCOMPARE(model.selectedCount(), 2);
    QCOMPARE(model.selectedText(), QStringLiteral("l1\nl3"));
    QVERIFY(model.data(model.index(3), LogModel::SelectedRole).toBool());
    QVERIFY(!model.data(model.index(2), LogModel::SelectedRole).toBool());
    model.select(0, LogModel::SelectRange);
    QCOMPARE(model.selectedText(), QStringLiteral("l0\nl1\nl2\nl3"));

    const QString saved = m_dir->filePath(QStringLiteral("selection.txt"));
    QVERIFY(model.saveSelection(QUrl::fromLocalFile(saved)));
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("l0\nl1\nl2\nl3\n"));
    QVERIFY(!model.saveSelection(QUrl::fromLocalFile(m_dir->filePath(QStringLiteral("no/such/folder.txt")))));
    QVERIFY(!model.lastError().isEmpty());

    // What the filter hides is no longer selected.
    model.setFilterText(QStringLiteral("l3"));
    QCOMPARE(model.selectedText(), QStringLiteral("l3"));
    model.selectAll();
    model.setFilterText(QString());
    QCOMPARE(model.selectedCount(), 1);
    model.clearSelection();
    QCOMPARE(model.selectedText(), QString());
}

// Rows that leave the window leave the selection: when their lines come back
// (with the same place in the window) they are not selected.
void TestLogModel::selectionForgetsRowsLetGo()
{
    write(numbered(0, 10));
    FileIO reader(quickPoll());
    LogModel model;
    model.setBlockSize(64);
    open(reader, model);
    model.setRowLimit(10);
    const QStringList lines = linesOf(numbered(0, 15));
    model.select(0);
    QCOMPARE(model.selectedText(), lines.first());

    // Following: five new lines push the first five out at the top.
    write(numbered(10, 5), QIODevice::Append);
    QTRY_COMPARE(rows(model), lines.mid(5));
    QCOMPARE(model.selectedCount(), 0);

    // Paused, back to the first line: the newest, selected, goes out at the bottom.
    model.setFollowing(false);
    model.select(model.count() - 1);
    QCOMPARE(model.selectedText(), lines.last());
    int loads = 0;
    while (rows(model).first() != lines.first()) {
        QVERIFY(model.loadOlder() > 0);
        QVERIFY(++loads < 100);
    }
    QCOMPARE(model.selectedCount(), 0);
    QVERIFY(!model.data(model.index(0), LogModel::SelectedRole).toBool());

    // Down again to the newest line: it is back, not selected.
    while (!model.atEnd()) {
        model.loadNewer();
        QVERIFY(++loads < 200);
    }
    QCOMPARE(rows(model).last(), lines.last());
    QCOMPARE(model.selectedCount(), 0);
    QVERIFY(!model.data(model.index(model.count() - 1), LogModel::SelectedRole).toBool());
}

// A match far above the window: a window around it, no longer following.
void TestLogModel::searchJumpsIntoHistory()
{
    write(numbered(0, 10) + "2024-05-02 08:00:00 ERRO alvo encontrado\n" + numbered(10, 5000));
    FileIO reader;
    LogModel model;
    model.setBlockSize(2048);
    open(reader, model);
    QVERIFY(!rows(model).contains(QStringLiteral("2024-05-02 08:00:00 ERRO alvo encontrado")));

    QSignalSpy found(&model, &LogModel::matchFound);
    QVERIFY(found.isValid());
    model.setSearchText(QStringLiteral("ALVO"));
    model.find(false, model.count());
    QVERIFY(model.searching());
    QVERIFY(found.wait(10000));
    const int row = found.at(0).at(0).toInt();
    QCOMPARE(model.currentMatch(), row);
    QCOMPARE(model.get(row).value(QStringLiteral("log")).toString(), QStringLiteral("2024-05-02 08:00:00 ERRO alvo encontrado"));
    QVERIFY(model.data(model.index(row), LogModel::CurrentRole).toBool());
    QVERIFY(model.data(model.index(row), LogModel::ShownRole).toString().contains(QLatin1String("<u>")));
    QVERIFY(!model.following());
    QVERIFY(!model.atEnd());
    QVERIFY(model.searchMessage().isEmpty());

    // Again from the match: the only one, found after going round.
    found.clear();
    model.find(false, row);
    QVERIFY(found.wait(10000));
    QCOMPARE(model.currentMatch(), row);
    QVERIFY2(model.searchMessage().startsWith(QStringLiteral("Início do arquivo")), qPrintable(model.searchMessage()));

    // Not there at all.
    QSignalSpy searching(&model, &LogModel::searchingChanged);
    model.setSearchText(QStringLiteral("inexistente"));
    model.find(true, -1);
    QTRY_VERIFY(!model.searching());
    QCOMPARE(model.searchMessage(), QStringLiteral("Não encontrado"));
}

// After a rotation the window spans both files; history goes on into the older one.
void TestLogModel::historyGoesBackIntoTheRotatedFile()
{
    write(numbered(0, 300));
    FileIO reader(quickPoll());
    LogModel model;
    model.setBlockSize(512);
    model.setRowLimit(50);
    open(reader, model);
    QVERIFY(QFile::rename(m_path, m_path + QStringLiteral(".1")));
    write(numbered(300, 200));
    // Following: the oldest rows went; the window now lies in the new file only.
    const QStringList lines = linesOf(numbered(0, 500));
    QTRY_COMPARE(rows(model).last(), lines.last());
    QCOMPARE(model.storedRows(), 50);

    int loads = 0;
    while (!model.atStart()) {
        model.setRowLimit(1000);
        model.loadOlder();
        QVERIFY(consecutive(rows(model), lines));
        QVERIFY(++loads < 1000);
    }
    QCOMPARE(rows(model), lines);
}

QTEST_GUILESS_MAIN(TestLogModel)
#include "tst_logmodel.moc"
