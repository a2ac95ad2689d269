/*
 * Measures the time per command of HttpsClient against a small TLS server in the same process,
 * once with immediate and once with delayed acknowledgements. A client whose small writes wait for
 * an acknowledgement shows it as a gap between the two medians. Client and server share one
 * thread: the event loop that waits for an answer also runs the server that gives it. With --serve
 * only the server runs, for clients in other processes. The server's identity comes from a folder
 * on the command line, the client's from the configuration.
 */
#include "benchcommon.h"

#include "config/configuration.h"
#include "client/httpsclient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTextStream>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

/// The least a driver service does: TLS with a required client certificate,
/// keep-alive HTTP/1.1, one canned JSON answer per POST. With quickAck it
/// acknowledges every read at once, as the driver simulator does; without,
/// the kernel's delayed ACK applies, as on most servers.
class CannedDriver : public QTcpServer
{
public:
    CannedDriver(const QSslConfiguration &configuration, bool quickAck)
        : m_configuration(configuration)
        , m_quickAck(quickAck)
    {
    }

protected:
    // Takes over the accepted descriptor itself, so that the connection becomes a QSslSocket. The
    // configuration must be set before startServerEncryption(), which begins the handshake with
    // it; readyRead then announces decrypted bytes. The socket is a child of the server, and its
    // buffer is removed when it disconnects.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_configuration);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
        socket->startServerEncryption();
    }

private:
    // Bytes gather per connection until a whole request is there, since one readyRead may bring
    // part of a request or several. The loop answers each complete request and leaves any
    // remainder in the buffer for the next call.
    void onReadyRead(QSslSocket *socket)
    {
        if (m_quickAck) {
            // The kernel does not keep TCP_QUICKACK set for good, so it is set again at every
            // read.
            const int one = 1;
            ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        }
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const int headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = buffer.left(headEnd).toLower();
            const int at = head.indexOf("content-length:");
            // 15 is the length of "content-length:". When that header is the last one, no '\r'
            // follows it in head: indexOf() gives -1, the length turns negative, and mid() takes
            // everything to the end. Without the header the body counts as empty.
            const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
            // The 4 is the blank line's "\r\n\r\n". With headEnd at 120 and a length of 50, the
            // request is whole from 174 bytes on.
            if (buffer.size() < headEnd + 4 + length)
                return;
            const QJsonObject request = QJsonDocument::fromJson(buffer.mid(headEnd + 4, length)).object();
            buffer.remove(0, headEnd + 4 + length);
            // The session number and the code are echoed from the request; a missing number
            // becomes 0.
            const QString payload = QString::number(request.value(QStringLiteral("NumSessao")).toInt())
                                    + QStringLiteral("|08000|SAT em operação||");
            const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("Code"), request.value(QStringLiteral("Code"))},
                                                              {QStringLiteral("Payload"), payload}})
                                            .toJson(QJsonDocument::Compact);
            // Content-Length counts the bytes of the encoded body, not its characters. It lets the
            // client find the end of the answer while the connection stays open.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }

    QSslConfiguration m_configuration;
    bool m_quickAck = false;
    QHash<QSslSocket *, QByteArray> m_buffers;
};

// Milliseconds per command after the first (which also pays for the handshake).
bool timeCommands(const ClientOptions &options, int requests, QList<double> *perCommandMs)
{
    // One client serves all the requests, so that a connection once made can be used again.
    HttpsClient client(options);
    QEventLoop loop;
    bool completed = false;
    QObject::connect(&client, &HttpsClient::completed, &loop, [&] { completed = true; loop.quit(); });
    QObject::connect(&client, &HttpsClient::error, &loop, [&] { completed = false; loop.quit(); });
    for (int i = 0; i < requests; ++i) {
        QElapsedTimer clock;
        clock.start();
        client.executeFunction(QJsonObject{{QStringLiteral("Code"), QStringLiteral("ConsultarSAT")}});
        // Returns when either handler above calls quit(). A quit() before exec() would have no
        // effect, so the answer has to arrive through this loop.
        loop.exec();
        if (!completed)
            return false;
        // With 50 requests, 49 times are kept. The caller demands at least 2 requests, so the list
        // is not empty on success.
        if (i > 0)
            perCommandMs->append(clock.nsecsElapsed() / 1e6);
    }
    return true;
}

} // namespace

int runNagleBench(const QStringList &arguments)
{
    BenchApplication app;
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QString identityDir;
    QString serve;
    int requests = 50;
    QStringList args = arguments;
    while (!args.isEmpty()) {
        const QString opt = args.takeFirst();
        // Every option here takes a value, so an option that ends the list is refused.
        bool ok = !args.isEmpty();
        if (opt == QLatin1String("--server-identity") && ok)
            identityDir = args.takeFirst();
        else if (opt == QLatin1String("--requests") && ok)
            requests = args.takeFirst().toInt(&ok);
        else if (opt == QLatin1String("--serve") && ok)
            serve = args.takeFirst();
        else
            ok = false;
        if (!ok || requests < 2
            || !(serve.isEmpty() || serve == QLatin1String("quick-ack") || serve == QLatin1String("delayed-ack"))) {
            err << "orv-bench nagle: usage: nagle --server-identity DIR [--requests N | --serve quick-ack|delayed-ack]\n";
            return 2;
        }
    }
    if (identityDir.isEmpty()) {
        err << "orv-bench nagle: --server-identity DIR is required\n";
        return 2;
    }

    const QDir dir(identityDir);
    QFile keyFile(dir.filePath(QStringLiteral("server.key")));
    const QList<QSslCertificate> certificate = QSslCertificate::fromPath(dir.filePath(QStringLiteral("server.pem")));
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(dir.filePath(QStringLiteral("ca.pem")));
    if (!keyFile.open(QIODevice::ReadOnly) || certificate.isEmpty() || ca.isEmpty()) {
        err << "orv-bench nagle: server.pem, server.key and ca.pem are needed in " << identityDir << '\n';
        return 1;
    }
    QSslConfiguration server = QSslConfiguration::defaultConfiguration();
    server.setLocalCertificate(certificate.first());
    server.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    server.setCaCertificates(ca);
    // On the server side this is what makes the client certificate compulsory; by default a Qt
    // server asks for one but goes on without it.
    server.setPeerVerifyMode(QSslSocket::VerifyPeer);

    if (!serve.isEmpty()) {
        // For programs in other processes (orv-tools-cli, curl); runs until killed.
        CannedDriver driver(server, serve == QLatin1String("quick-ack"));
        // Port 0 lets the system choose a free port, read back with serverPort().
        if (!driver.listen(QHostAddress::LocalHost, 0)) {
            err << "orv-bench nagle: cannot listen: " << driver.errorString() << '\n';
            return 1;
        }
        // endl flushes: exec() blocks from here on, and a program reading this through a pipe
        // needs the port now.
        out << "listening on 127.0.0.1:" << driver.serverPort() << Qt::endl;
        return QCoreApplication::exec();
    }

    const Configuration config = Configuration::load();
    out << "nagle requests=" << requests;
    for (const bool quickAck : {true, false}) {
        CannedDriver driver(server, quickAck);
        if (!driver.listen(QHostAddress::LocalHost, 0)) {
            err << "orv-bench nagle: cannot listen: " << driver.errorString() << '\n';
            return 1;
        }
        // Only the port is replaced; the identity and the other options stay as configured.
        ClientOptions options = config.clientOptions();
        options.driverPort = driver.serverPort();
        QList<double> ms;
        if (!timeCommands(options, requests, &ms)) {
            err << "orv-bench nagle: a command failed; is the client identity configured?\n";
            return 1;
        }
        out << (quickAck ? " quickack_ms=" : " delayedack_ms=") << QString::number(median(ms), 'f', 3);
    }
    out << '\n';
    return 0;
}
