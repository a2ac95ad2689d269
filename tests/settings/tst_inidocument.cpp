/*
 * Holds IniDocument, which edits INI text in memory, against QSettings, which works on files. The
 * reading and writing tests put the same content or value through both and compare the results, so
 * most expected values are not written down here but come from the Qt in use. The other tests
 * cover what QSettings does not offer: untouched lines kept byte for byte, a lost quote confined
 * to its line, and refusal of a value that cannot be written plainly. Files for QSettings come
 * from fileWith(), under a fresh name per call.
 */
#include "settings/inidocument.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

/// The settings file's format, line by line: it must read and write what
/// QSettings reads and writes, so QSettings itself is the reference here.
class TestIniDocument : public QObject
{
    Q_OBJECT

private slots:
    void readsAsQSettings_data();
    void readsAsQSettings();
    void writesAsQSettings_data();
    void writesAsQSettings();
    void otherLinesKept_data();
    void otherLinesKept();
    void unclosedQuoteEndsAtItsLine();
    void removeTakesEveryCopy();
    void refusesWhatItCannotWrite_data();
    void refusesWhatItCannotWrite();

private:
    // Each content under a name of its own: QSettings remembers what it read by name.
    QString fileWith(const QByteArray &content);

    QTemporaryDir m_dir;
    // Counts up before use, so the names are 1.ini, 2.ini and so on, and none comes twice while
    // the test object lives.
    int m_files = 0;
};

// Returns the path, or an empty string if the file could not be opened or took fewer bytes than
// given. The QFile is destroyed on return, which flushes and closes it before the caller hands the
// path to QSettings.
QString TestIniDocument::fileWith(const QByteArray &content)
{
    const QString path = m_dir.filePath(QStringLiteral("%1.ini").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// Every value QSettings reads from a single line reads the same.
void TestIniDocument::readsAsQSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    const QString g = QStringLiteral("G");
    const QString k = QStringLiteral("K");
    QTest::newRow("quoted record") << QByteArray("[G]\nK=\"AwQ+/x==\"\n") << g << k;
    QTest::newRow("unquoted record") << QByteArray("[G]\nK=AwQ+/x\n") << g << k;
    QTest::newRow("blanks around") << QByteArray("[G]\n  K  =  value with  blanks  \n") << g << k;
    QTest::newRow("tab before the value") << QByteArray("[G]\nK=\tx\n") << g << k;
    QTest::newRow("comment after a quoted value") << QByteArray("[G]\nK=\"x=\" ; note\n") << g << k;
    QTest::newRow("comment line") << QByteArray("[G]\n;K=1\nK=2\n") << g << k;
    QTest::newRow("semicolon ends an unquoted value") << QByteArray("[G]\nK=a;b\n") << g << k;
    QTest::newRow("quotes in the middle") << QByteArray("[G]\nK=\"a\"b\"c\"\n") << g << k;
    QTest::newRow("text after the closing quote") << QByteArray("[G]\nK=\"ab;c\" x\n") << g << k;
    // The file holds the escapes with single backslashes. Hex 41 is 65, an A, and octal 102 is 66,
    // a B.
    QTest::newRow("escapes") << QByteArray("[G]\nK=\\x41\\102\\n\\t\\\\\\\"\\q\\?\\'\n") << g << k;
    // A hex escape goes on as long as hex digits follow: a and c belong to it, z does not, so this
    // is U+20AC followed by z.
    QTest::newRow("hex escape then text") << QByteArray("[G]\nK=\\x20acz\n") << g << k;
    QTest::newRow("blanks before an escape stay") << QByteArray("[G]\nK=  x  \\t  \n") << g << k;
    QTest::newRow("quoted blanks") << QByteArray("[G]\nK=\"  x  \"  \n") << g << k;
    // QSettings makes a string list of this, and a QVariant holding a list of two converts to an
    // empty string. The document therefore has to report a value that is present but empty.
    QTest::newRow("list") << QByteArray("[G]\nK=a,b\n") << g << k;
    QTest::newRow("list of a value and nothing") << QByteArray("[G]\nK=a,\n") << g << k;
    QTest::newRow("quoted comma") << QByteArray("[G]\nK=\"a,b\"\n") << g << k;
    // A leading at sign marks a special form, so a plain one is stored doubled: @@x reads as @x.
    QTest::newRow("at sign doubled") << QByteArray("[G]\nK=@@x\n") << g << k;
    QTest::newRow("string form") << QByteArray("[G]\nK=@String(abc)\n") << g << k;
    QTest::newRow("string form unclosed") << QByteArray("[G]\nK=@String(abc\n") << g << k;
    QTest::newRow("byte array form") << QByteArray("[G]\nK=@ByteArray(abc)\n") << g << k;
    QTest::newRow("unknown at form") << QByteArray("[G]\nK=@foo\n") << g << k;
    // The key is there but QSettings gives an invalid QVariant for it, which is the exception made
    // in the presence check of the test.
    QTest::newRow("invalid form") << QByteArray("[G]\nK=@Invalid()\n") << g << k;
    QTest::newRow("empty value") << QByteArray("[G]\nK=\n") << g << k;
    QTest::newRow("later line wins") << QByteArray("[G]\nK=1\nK=2\n") << g << k;
    QTest::newRow("later section wins") << QByteArray("[G]\nK=1\n[H]\nK=3\n[G]\nK=2\n") << g << k;
    QTest::newRow("section name with blanks") << QByteArray("[ G ]\nK=1\n") << g << k;
    QTest::newRow("section without its bracket") << QByteArray("[G\nK=1\n") << g << k;
    // Entries of [General] belong to no group in QSettings, so this row and the next ask with an
    // empty group name.
    QTest::newRow("general section") << QByteArray("[General]\nK=1\n") << QString() << k;
    QTest::newRow("before any section") << QByteArray("K=1\n[G]\nK=2\n") << QString() << k;
    QTest::newRow("only in another group") << QByteArray("[H]\nK=1\n") << g << k;
    // The row states no expected answer: whether K finds k is whatever QSettings does on the
    // platform, and the document must follow.
    QTest::newRow("key case") << QByteArray("[G]\nk=1\n") << g << k;
    QTest::newRow("group case") << QByteArray("[g]\nK=1\n") << g << k;
    QTest::newRow("line without =") << QByteArray("[G]\nK\nK2=1\n") << g << k;
    QTest::newRow("CRLF") << QByteArray("[G]\r\nK=\"AwQ=\"\r\n") << g << k;
    QTest::newRow("CR") << QByteArray("[G]\rK=1\r") << g << k;
    QTest::newRow("no line end at the end") << QByteArray("[G]\nK=1") << g << k;
    QTest::newRow("backslash at the very end") << QByteArray("[G]\nK=x\\") << g << k;
    QTest::newRow("Latin-1 byte") << QByteArray("[G]\nK=caf\xe9\n") << g << k;
}

void TestIniDocument::readsAsQSettings()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, group);
    QFETCH(QString, key);
    const QString path = fileWith(content);
    QVERIFY(!path.isEmpty());
    // QSettings takes group and key as one path, G/K, and an entry without a group by its bare
    // key; a leading slash must not appear for the empty group.
    const QVariant reference = QSettings(path, QSettings::IniFormat)
                                   .value(group.isEmpty() ? key : group + QLatin1Char('/') + key);
    const std::optional<QString> value = IniDocument(content).value(group, key);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6's QSettings reads INI files as UTF-8 and drops a lone Latin-1 byte;
    // the document keeps reading it as Latin-1, as files written until now hold it.
    if (content.contains('\xe9')) {
        QCOMPARE(value, std::optional<QString>(QStringLiteral("caf\u00e9")));
        return;
    }
#endif
    // Presence has to agree first, or a missing value and an empty one would look alike in the
    // text comparison below. For the invalid form the document has a value where QSettings has
    // none, and the text is then compared with an empty string.
    QCOMPARE(value.has_value(), reference.isValid() || content.contains("@Invalid()"));
    if (value)
        QCOMPARE(*value, reference.toString());
}

// A value set here is the line QSettings would write, and reads back the same.
void TestIniDocument::writesAsQSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("record with padding") << QStringLiteral("AwQ+/abc==");
    QTest::newRow("record without padding") << QStringLiteral("AwQ+/abc");
    QTest::newRow("empty") << QString();
    QTest::newRow("semicolon") << QStringLiteral("a;b");
    QTest::newRow("comma") << QStringLiteral("a,b");
    QTest::newRow("leading blank") << QStringLiteral(" lead");
    QTest::newRow("trailing blank") << QStringLiteral("trail ");
    QTest::newRow("inner blanks") << QStringLiteral("a  b");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"");
    QTest::newRow("backslash") << QStringLiteral("back\\slash");
    // Stored as @@at, since a single leading at sign would be taken for a special form on reading.
    QTest::newRow("at sign") << QStringLiteral("@at");
    QTest::newRow("two at signs") << QStringLiteral("@@x");
    // Builds the 95 characters from 0x20 to 0x7e in one string. It begins with a blank and holds
    // quote, backslash, comma, semicolon and equals sign, so quoting and escaping have to work
    // together.
    QTest::newRow("every printable character") << [] {
        QString all;
        for (ushort c = 0x20; c < 0x7f; ++c)
            all += QChar(c);
        return all;
    }();
}

void TestIniDocument::writesAsQSettings()
{
    QFETCH(QString, text);
    const QString path = fileWith(QByteArray());
    {
        // The inner block matters: QSettings writes its file at the latest when it is destroyed,
        // and the file is read right below.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("G/K"), text);
    }
    QFile written(path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray byQSettings = written.readAll();

    // Starting from nothing, setValue() has to write the section header as well, so the whole file
    // is compared and not just the value's line.
    IniDocument document;
    QVERIFY(document.setValue(QStringLiteral("G"), QStringLiteral("K"), text));
    QCOMPARE(document.toByteArray(), byQSettings);
    // Goes through a new file, not the one above: QSettings would answer from what it remembers
    // under the old name.
    QCOMPARE(QSettings(fileWith(document.toByteArray()), QSettings::IniFormat).value(QStringLiteral("G/K")).toString(), text);
    QCOMPARE(document.value(QStringLiteral("G"), QStringLiteral("K")), std::optional<QString>(text));
}

// Setting a value changes its own line only (or adds one); everything else stays byte for byte.
void TestIniDocument::otherLinesKept_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("replaced in place") << QByteArray("; top\n[G]\nA = 1 ; c\nK=\"old=\"\n\n[H]\nx=1\n")
                                       << QByteArray("; top\n[G]\nA = 1 ; c\nK=new\n\n[H]\nx=1\n");
    // The new line goes behind the last entry of the group and above the blank line, which keeps
    // separating it from [H].
    QTest::newRow("added at the end of its group") << QByteArray("[G]\nA=1\n\n[H]\nx=1\n")
                                                   << QByteArray("[G]\nA=1\nK=new\n\n[H]\nx=1\n");
    QTest::newRow("added to the last copy of its group") << QByteArray("[G]\nA=1\n[H]\nx=1\n[G]\nB=2\n")
                                                         << QByteArray("[G]\nA=1\n[H]\nx=1\n[G]\nB=2\nK=new\n");
    // A new group is set off by a blank line; the empty file further down gets none, having
    // nothing above to be set off from.
    QTest::newRow("group added at the end") << QByteArray("[H]\nx=1\n") << QByteArray("[H]\nx=1\n\n[G]\nK=new\n");
    QTest::newRow("no line end at the end") << QByteArray("[G]\nA=1") << QByteArray("[G]\nA=1\nK=new\n");
    QTest::newRow("CRLF kept") << QByteArray("[G]\r\nK=old\r\nA=1\r\n") << QByteArray("[G]\r\nK=new\r\nA=1\r\n");
    // The last copy is the one that counts on reading, so it takes the new value where it stands
    // and the earlier copy is deleted.
    QTest::newRow("earlier copies go") << QByteArray("[G]\nK=1\nA=2\n[G]\nK=2\n") << QByteArray("[G]\nA=2\n[G]\nK=new\n");
    QTest::newRow("junk kept") << QByteArray("[G]\nK=1\n\xff\x00=\n[broken\n") << QByteArray("[G]\nK=new\n\xff\x00=\n[broken\n");
    QTest::newRow("empty file") << QByteArray() << QByteArray("[G]\nK=new\n");
    // A lone CR before a copy that goes must not take the next blank line's LF as its own.
    QTest::newRow("blank line after a CR line kept") << QByteArray("[G]\nA=1\rK=1\n\nK=2\n")
                                                     << QByteArray("[G]\nA=1\r\n\nK=new\n");
}

void TestIniDocument::otherLinesKept()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    IniDocument document(before);
    QVERIFY(document.setValue(QStringLiteral("G"), QStringLiteral("K"), QStringLiteral("new")));
    QCOMPARE(document.toByteArray(), after);
}

// A value that lost its closing quote ends at its own line: QSettings would
// run it over every line below. Setting it anew mends the line.
void TestIniDocument::unclosedQuoteEndsAtItsLine()
{
    const QByteArray content("[G]\nA=\"AwQ1==\nB=\"AwQ2==\"\n[H]\nx=1\n");
    const QString path = fileWith(content);
    // For QSettings the open quote in A runs on to the first quote in B, so B is swallowed. This
    // confirms that the content really shows the case.
    QVERIFY(!QSettings(path, QSettings::IniFormat).value(QStringLiteral("G/B")).isValid());

    IniDocument document(content);
    QCOMPARE(document.unclosedQuoteLines(), QVector<int>{2});
    QCOMPARE(document.value(QStringLiteral("G"), QStringLiteral("A")), std::optional<QString>(QStringLiteral("AwQ1==")));
    QCOMPARE(document.value(QStringLiteral("G"), QStringLiteral("B")), std::optional<QString>(QStringLiteral("AwQ2==")));
    QCOMPARE(document.value(QStringLiteral("H"), QStringLiteral("x")), std::optional<QString>(QStringLiteral("1")));

    QVERIFY(document.setValue(QStringLiteral("G"), QStringLiteral("B"), QStringLiteral("AwQ3==")));
    // Setting B leaves A as damaged as it was; a line is mended when its own key is set.
    QCOMPARE(document.toByteArray(), QByteArray("[G]\nA=\"AwQ1==\nB=\"AwQ3==\"\n[H]\nx=1\n"));

    // The same text again, yet the line changes: it is written anew with both quotes, since the
    // equals signs need them.
    QVERIFY(document.setValue(QStringLiteral("G"), QStringLiteral("A"), QStringLiteral("AwQ1==")));
    QVERIFY(document.unclosedQuoteLines().isEmpty());
    QSettings mended(fileWith(document.toByteArray()), QSettings::IniFormat);
    QCOMPARE(mended.value(QStringLiteral("G/A")).toString(), QStringLiteral("AwQ1=="));
    QCOMPARE(mended.value(QStringLiteral("G/B")).toString(), QStringLiteral("AwQ3=="));
    QCOMPARE(mended.value(QStringLiteral("H/x")).toString(), QStringLiteral("1"));
}

void TestIniDocument::removeTakesEveryCopy()
{
    IniDocument document(QByteArray("[G]\nK=1\nA=2\n[H]\nK=9\n[G]\nK=3\n"));
    QVERIFY(document.remove(QStringLiteral("G"), QStringLiteral("K")));
    // K=9 stays because it belongs to [H], and a section header stays even when its last entry
    // goes.
    QCOMPARE(document.toByteArray(), QByteArray("[G]\nA=2\n[H]\nK=9\n[G]\n"));
    QVERIFY(!document.value(QStringLiteral("G"), QStringLiteral("K")));
    // The return value tells whether anything was removed, so a second call gives false.
    QVERIFY(!document.remove(QStringLiteral("G"), QStringLiteral("K")));
}

// Only what QSettings writes unescaped on one line is written: cipher records are.
void TestIniDocument::refusesWhatItCannotWrite_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("line end in the text") << QStringLiteral("G") << QStringLiteral("K") << QStringLiteral("a\nb");
    QTest::newRow("letter beyond ASCII") << QStringLiteral("G") << QStringLiteral("K") << QStringLiteral("ção");
    // QSettings reads a slash as the border between group and key, so this name could not stand on
    // a line as it is.
    QTest::newRow("slash in the key") << QStringLiteral("G") << QStringLiteral("K/L") << QStringLiteral("x");
    QTest::newRow("blank in the group") << QStringLiteral("G H") << QStringLiteral("K") << QStringLiteral("x");
    QTest::newRow("no key") << QStringLiteral("G") << QString() << QStringLiteral("x");
}

void TestIniDocument::refusesWhatItCannotWrite()
{
    QFETCH(QString, group);
    QFETCH(QString, key);
    QFETCH(QString, text);
    const QByteArray content("[G]\nK=1\n");
    IniDocument document(content);
    QVERIFY(!document.setValue(group, key, text));
    // A refusal must come before the first change: the document still gives back the bytes it was
    // made from.
    QCOMPARE(document.toByteArray(), content);
}

QTEST_GUILESS_MAIN(TestIniDocument)
#include "tst_inidocument.moc"
