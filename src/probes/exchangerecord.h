#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

/// What came over the wire in one HTTP exchange, kept so that a person can see
/// what answered (an HTML page, an error status, a cut body) even when the
/// result itself holds nothing of it. Bounded: only the first kBodyKept bytes
/// of a body are kept, as text (UTF-8 when the bytes are valid UTF-8, else
/// Latin-1, so that no byte is lost or replaced).
///
/// JSON form: {"statusLine", "status", "contentType", "body", "bodyBytes",
/// "bodyKeptBytes", "encoding" ("UTF-8" or "Latin-1"), "bodyComplete",
/// "tls": {"errors": [{"code", "text"}], "peer": {"subject", "issuer",
/// "notBefore", "notAfter"}, "handshake": text, "plainHttp": bool}}; a key is
/// left out when nothing is known of it.
class ExchangeRecord
{
public:
    static constexpr int kBodyKept = 64 * 1024;

    void setStatus(const QString &statusLine, int status);
    void setContentType(const QByteArray &contentType);
    /// complete: false when the body ended before the server said it would.
    void setBody(const QByteArray &body, bool complete = true);
    void setTlsErrors(const QList<QSslError> &errors);
    void setPeerCertificate(const QSslCertificate &certificate);
    /// The TLS layer's own text of a failed handshake (OpenSSL's reason).
    void setHandshakeFailure(const QString &text);

    bool isEmpty() const { return m_json.isEmpty(); }
    QJsonObject toJson() const { return m_json; }

    /// The bytes as text without loss: UTF-8 when valid, else Latin-1.
    static QString bodyText(const QByteArray &bytes, QString *encoding = nullptr);
    /// Whether a handshake failure means the server spoke plain HTTP (or some
    /// other non-TLS protocol) on the port.
    static bool looksLikePlainText(const QString &handshakeFailure);

private:
    QJsonObject tls() const { return m_json.value(QStringLiteral("tls")).toObject(); }
    void setTls(const QJsonObject &tls) { m_json.insert(QStringLiteral("tls"), tls); }

    QJsonObject m_json;
};
