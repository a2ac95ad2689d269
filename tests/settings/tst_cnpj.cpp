/*
 * Runs a table of texts through three functions: check() gives a verdict, describe() words that
 * verdict for the text, and problem() stays empty when the text may be stored. check_data() fills
 * the table and QtTest calls check() once per row, so a new case needs no more than a new row. The
 * last slot has no table and tries ten endings of one number itself.
 */
#include "settings/cnpj.h"

#include <QtTest>

// Lets the enum travel in a QVariant, which the verdict column of the table needs under Qt 5.
Q_DECLARE_METATYPE(Cnpj::Verdict)

/// The CNPJ check that the settings dialog and orv-tools-cli share.
class TestCnpj : public QObject
{
    Q_OBJECT

private slots:
    void check_data();
    void check();
    void everyWrongSecondDigit();
};

void TestCnpj::check_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Cnpj::Verdict>("verdict");
    QTest::addColumn<QString>("message");

    // Valid numbers, with and without the mask's punctuation, with blanks around.
    QTest::newRow("masked") << QStringLiteral("12.345.678/0001-95") << Cnpj::Verdict::Valid << QString();
    QTest::newRow("digits only") << QStringLiteral("12345678000195") << Cnpj::Verdict::Valid << QString();
    QTest::newRow("another") << QStringLiteral("11.222.333/0001-81") << Cnpj::Verdict::Valid << QString();
    // A rest of 0 or 1 makes the check digit 0, in either place.
    QTest::newRow("rests 0 and 1") << QStringLiteral("12.345.678/0014-00") << Cnpj::Verdict::Valid << QString();
    // The twelve digits before the check digits sum to 232 with the weights 5 4 3 2 9 8 7 6 5 4 3
    // 2. 232 is 21 times 11 plus 1, and 11 - 1 = 10 is no single digit, so 0 stands there.
    QTest::newRow("first rest 1") << QStringLiteral("12.345.678/0006-08") << Cnpj::Verdict::Valid << QString();
    QTest::newRow("second rest 0") << QStringLiteral("12.345.678/0007-80") << Cnpj::Verdict::Valid << QString();
    QTest::newRow("blanks around") << QStringLiteral(" 12345678000195\t") << Cnpj::Verdict::Valid << QString();
    QTest::newRow("blanks, tab and no-break space inside") << QStringLiteral("12 345\t678\u00a0""0001 95")
                                                            << Cnpj::Verdict::Valid << QString();
    QTest::newRow("branch 0002") << QStringLiteral("12.345.678/0002-76") << Cnpj::Verdict::Valid << QString();

    // Nothing typed: the empty text and the empty mask alike.
    QTest::newRow("empty") << QString() << Cnpj::Verdict::Empty << QStringLiteral("CNPJ vazio.");
    // The punctuation of an untouched mask is not input, so the verdict rests on the digits found,
    // not on the length of the text.
    QTest::newRow("empty mask") << QStringLiteral("../-") << Cnpj::Verdict::Empty << QStringLiteral("CNPJ vazio.");
    QTest::newRow("blanks alone") << QStringLiteral(" \t\u00a0\u2003 ") << Cnpj::Verdict::Empty
                                  << QStringLiteral("CNPJ vazio.");

    // Partial input, as the masked field gives it back.
    QTest::newRow("partial mask") << QStringLiteral("12.345.6/-") << Cnpj::Verdict::Incomplete
                                  << QStringLiteral("CNPJ incompleto: tem 6 dos 14 algarismos.");
    QTest::newRow("13 digits") << QStringLiteral("1234567800019") << Cnpj::Verdict::Incomplete
                               << QStringLiteral("CNPJ incompleto: tem 13 dos 14 algarismos.");
    QTest::newRow("15 digits") << QStringLiteral("123456780001950") << Cnpj::Verdict::TooLong
                               << QStringLiteral("CNPJ inválido: tem 15 algarismos; um CNPJ tem 14.");

    const QString notDigits = QStringLiteral("CNPJ inválido: use só os 14 algarismos, com ou sem a pontuação "
                                             "(99.999.999/9999-99).");
    // There are 13 digits beside the A, yet the verdict is not Incomplete: a foreign character
    // outranks a wrong count.
    QTest::newRow("letter") << QStringLiteral("12.345.678/0001-9A") << Cnpj::Verdict::NotDigits << notDigits;
    // Unicode counts these as digits and QChar::isDigit() accepts them, so the check has to
    // compare with 0 to 9 itself.
    QTest::newRow("other digits") << QStringLiteral("١٢٣٤٥٦٧٨٠٠٠١٩٥") << Cnpj::Verdict::NotDigits << notDigits;
    QTest::newRow("comma") << QStringLiteral("12,345,678/0001-95") << Cnpj::Verdict::NotDigits << notDigits;

    const QString wrong = QStringLiteral("CNPJ inválido: os dígitos verificadores (os dois últimos) não conferem. "
                                         "Confira o número digitado.");
    QTest::newRow("first check digit wrong") << QStringLiteral("12.345.678/0001-85") << Cnpj::Verdict::WrongCheckDigits << wrong;
    QTest::newRow("second check digit wrong") << QStringLiteral("12.345.678/0001-94") << Cnpj::Verdict::WrongCheckDigits << wrong;
    QTest::newRow("two digits swapped") << QStringLiteral("21.345.678/0001-95") << Cnpj::Verdict::WrongCheckDigits << wrong;
    // With all zeros both sums and both rests are 0, so the check digits 00 agree. Arithmetic
    // alone would pass this number, hence a verdict of its own.
    QTest::newRow("all zero") << QStringLiteral("00.000.000/0000-00") << Cnpj::Verdict::RepeatedDigits
                              << QStringLiteral("CNPJ inválido: 14 algarismos iguais não formam um CNPJ.");
}

void TestCnpj::check()
{
    QFETCH(QString, text);
    QFETCH(Cnpj::Verdict, verdict);
    QFETCH(QString, message);
    QCOMPARE(Cnpj::check(text), verdict);
    // Empty has a message here although problem() is empty for it: nothing typed can be described,
    // but does not stop a save.
    QCOMPARE(Cnpj::describe(verdict, text), message);
    // What may be stored: a valid CNPJ, or nothing.
    QCOMPARE(Cnpj::problem(text).isEmpty(), verdict == Cnpj::Verdict::Valid || verdict == Cnpj::Verdict::Empty);
}

// Of the ten possible last digits exactly one passes.
void TestCnpj::everyWrongSecondDigit()
{
    int valid = 0;
    // The comparison adds 0 or 1. The endings run from 90 to 99, and 95 is the one that counts.
    for (int d = 0; d <= 9; ++d)
        valid += Cnpj::check(QStringLiteral("1234567800019") + QString::number(d)) == Cnpj::Verdict::Valid;
    QCOMPARE(valid, 1);
}

QTEST_GUILESS_MAIN(TestCnpj)

#include "tst_cnpj.moc"
