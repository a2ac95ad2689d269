// Bytes as a settings file: every entry reads without harm, the file comes
// back byte for byte when nothing is set, and a value set (or removed) reads
// back so from the written file while every other line stays as it was.
//
// Input: the file. The value set is made of its printable ASCII bytes.
#include "fuzzcheck.h"
#include "settings/inidocument.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

const QString kGroup = QStringLiteral("GROUP_SETTINGS");
const QString kKeys[] = {QStringLiteral("ACTIVATION_COD"), QStringLiteral("CNPJ_COMPANY"), QStringLiteral("K")};

QString printable(const QByteArray &bytes)
{
    QString text;
    for (char c : bytes) {
        if (c >= 0x20 && c <= 0x7e)
            text += QLatin1Char(c);
    }
    return text.left(200);
}

// Lines of a file, each with its end, as the document splits them.
QList<QByteArray> lines(const QByteArray &text)
{
    QList<QByteArray> out;
    int start = 0;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != '\n' && text.at(i) != '\r')
            continue;
        if (text.at(i) == '\r' && i + 1 < text.size() && text.at(i + 1) == '\n')
            ++i;
        out << text.mid(start, i + 1 - start);
        start = i + 1;
    }
    if (start < text.size())
        out << text.mid(start);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    IniDocument document(input);
    FUZZ_CHECK(document.toByteArray() == input);
    for (const QString &key : kKeys)
        document.value(kGroup, key);
    for (int line : document.unclosedQuoteLines())
        FUZZ_CHECK(line >= 1 && line <= lines(input).size());

    const QString text = printable(input);
    for (const QString &key : kKeys) {
        IniDocument changed(input);
        FUZZ_CHECK(changed.setValue(kGroup, key, text));
        const QByteArray written = changed.toByteArray();
        FUZZ_CHECK(IniDocument(written).value(kGroup, key) == std::optional<QString>(text));
        // Every line of the input but those of this entry is still there, in order.
        const QList<QByteArray> after = lines(written);
        int j = 0;
        for (const QByteArray &line : lines(input)) {
            IniDocument alone(line);
            if (alone.value(QString(), key) || line.trimmed().startsWith(key.toLatin1()))
                continue;
            while (j < after.size() && after.at(j) != line && after.at(j) != line + '\n')
                ++j;
            FUZZ_CHECK(j < after.size());
            ++j;
        }

        FUZZ_CHECK(changed.remove(kGroup, key));
        FUZZ_CHECK(!IniDocument(changed.toByteArray()).value(kGroup, key));
    }
    return 0;
}
