/*
 * Gathers what is known of one HTTP exchange into a single JSON object, each setter filling its
 * own keys. Status, content type and body sit at the top level, while the TLS setters share the
 * nested "tls" object: tls() hands out a copy, so they fetch it, change it and write it back. A
 * body is cut to kBodyKept first and only then judged as UTF-8 or Latin-1.
 */
#include "probes/exchangerecord.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStringList>

namespace {

// An attribute with several values gives one part for each, so two OU values read "OU=a, OU=b"; no
// attributes give an empty string.
QString certificateName(const QSslCertificate &certificate, bool issuer)
{
    // Shown as "CN=…, O=…": the attributes a person recognises a certificate by.
    QStringList parts;
    const QList<QByteArray> attributes = issuer ? certificate.issuerInfoAttributes()
                                                : certificate.subjectInfoAttributes();
    for (const QByteArray &attribute : attributes) {
        const QStringList values = issuer ? certificate.issuerInfo(attribute) : certificate.subjectInfo(attribute);
        for (const QString &value : values)
            parts << QString::fromLatin1(attribute) + QLatin1Char('=') + value;
    }
    return parts.join(QStringLiteral(", "));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const int n = bytes.size();
    for (int i = 0; i < n;) {
        const unsigned c = p[i];
        int more = 0;
        // The smallest code point that needs this many bytes: C0 AF decodes to 0x2F, below 0x80,
        // and is refused as overlong.
        unsigned min = 0;
        unsigned cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        // The sequence ends at index i + more, so one cut off by the end of the data fails here,
        // before a read past it.
        if (i + more >= n)
            return false;
        for (int k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 to 0x110000; both pass the bit
        // patterns above and fail only here.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

} // namespace

void ExchangeRecord::setStatus(const QString &statusLine, int status)
{
    // a status line is short; anything longer is not one worth showing whole
    m_json.insert(QStringLiteral("statusLine"), statusLine.left(512));
    m_json.insert(QStringLiteral("status"), status);
}

void ExchangeRecord::setContentType(const QByteArray &contentType)
{
    if (!contentType.isEmpty())
        m_json.insert(QStringLiteral("contentType"), QString::fromLatin1(contentType.left(512)));
}

void ExchangeRecord::setBody(const QByteArray &body, bool complete)
{
    QByteArray kept = body.left(kBodyKept);
    // never cut a UTF-8 character in two: the kept part would then read as Latin-1
    if (body.size() > kBodyKept) {
        // Steps back over at most three continuation bytes to the lead byte and drops the
        // character if its tail is missing. With 65536 bytes kept and E2 82 at the end, lead stops
        // at 65534, three bytes are needed and two are there, so 65534 remain.
        int lead = kept.size() - 1;
        while (lead > 0 && kept.size() - lead < 4 && (uchar(kept.at(lead)) & 0xC0) == 0x80)
            --lead;
        const uchar c = uchar(kept.at(lead));
        const int need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (kept.size() - lead < need)
            kept.truncate(lead);
    }
    QString encoding;
    m_json.insert(QStringLiteral("body"), bodyText(kept, &encoding));
    m_json.insert(QStringLiteral("encoding"), encoding);
    // The size as passed in, before the cut above. A complete body of 100000 bytes gives bodyBytes
    // 100000, bodyKeptBytes of at most 65536 and bodyComplete true, since that flag tells of the
    // transfer and not of this cut.
    m_json.insert(QStringLiteral("bodyBytes"), double(body.size()));
    m_json.insert(QStringLiteral("bodyKeptBytes"), kept.size());
    m_json.insert(QStringLiteral("bodyComplete"), complete);
}

void ExchangeRecord::setTlsErrors(const QList<QSslError> &errors)
{
    if (errors.isEmpty())
        return;
    QJsonArray list;
    for (const QSslError &error : errors) {
        list.append(QJsonObject{{QStringLiteral("code"), int(error.error())},
                                {QStringLiteral("text"), error.errorString()}});
        // The first error that carries a certificate names the peer; later ones leave it alone.
        if (!error.certificate().isNull() && !tls().contains(QStringLiteral("peer")))
            setPeerCertificate(error.certificate());
    }
    // Fetched only after the loop: a copy taken earlier would lack the "peer" stored there, and
    // setTls() would then erase it.
    QJsonObject t = tls();
    t.insert(QStringLiteral("errors"), list);
    setTls(t);
}

void ExchangeRecord::setPeerCertificate(const QSslCertificate &certificate)
{
    // A null certificate leaves a peer already taken from the TLS errors in place.
    if (certificate.isNull())
        return;
    QJsonObject t = tls();
    t.insert(QStringLiteral("peer"),
             QJsonObject{{QStringLiteral("subject"), certificateName(certificate, false)},
                         {QStringLiteral("issuer"), certificateName(certificate, true)},
                         {QStringLiteral("notBefore"), certificate.effectiveDate().toUTC().toString(Qt::ISODate)},
                         {QStringLiteral("notAfter"), certificate.expiryDate().toUTC().toString(Qt::ISODate)}});
    setTls(t);
}

void ExchangeRecord::setHandshakeFailure(const QString &text)
{
    QJsonObject t = tls();
    t.insert(QStringLiteral("handshake"), text.left(1024));
    // Judged on the whole text, not on the 1024 characters kept.
    t.insert(QStringLiteral("plainHttp"), looksLikePlainText(text));
    setTls(t);
}

QString ExchangeRecord::bodyText(const QByteArray &bytes, QString *encoding)
{
    const bool utf8 = isValidUtf8(bytes);
    if (encoding)
        *encoding = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("Latin-1");
    // Latin-1 maps each byte to one character, where fromUtf8() would put replacement characters
    // for invalid bytes.
    return utf8 ? QString::fromUtf8(bytes.constData(), bytes.size()) : QString::fromLatin1(bytes.constData(), bytes.size());
}

bool ExchangeRecord::looksLikePlainText(const QString &handshakeFailure)
{
    // OpenSSL's words when the first bytes back are not a TLS record
    return handshakeFailure.contains(QLatin1String("wrong version number"), Qt::CaseInsensitive)
           || handshakeFailure.contains(QLatin1String("http request"), Qt::CaseInsensitive)
           || handshakeFailure.contains(QLatin1String("packet length too long"), Qt::CaseInsensitive)
           || handshakeFailure.contains(QLatin1String("unknown protocol"), Qt::CaseInsensitive);
}
