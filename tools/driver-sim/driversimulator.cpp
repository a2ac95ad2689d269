#include "driversimulator.h"

#include <QTcpServer>

DriverSimulator::DriverSimulator(QObject *parent) : QObject(parent) {}
DriverSimulator::~DriverSimulator() = default;
bool DriverSimulator::start(const SimulatorIdentity &, quint16, const QHostAddress &) { return false; }
void DriverSimulator::stop() {}
quint16 DriverSimulator::port() const { return 0; }
QString DriverSimulator::errorString() const { return m_error; }
void DriverSimulator::setFault(const QString &code, const SimulatedFault &fault) { m_faults.insert(code, fault); }
void DriverSimulator::clearFaults() { m_faults.clear(); }
QList<ReceivedRequest> DriverSimulator::received() const { return m_received; }
void DriverSimulator::clearReceived() { m_received.clear(); }
int DriverSimulator::handshakeFailures() const { return m_handshakeFailures; }
int DriverSimulator::openConnections() const { return 0; }
QByteArray ReceivedRequest::header(const QByteArray &) const { return QByteArray(); }
void DriverSimulator::onNewConnection() {}
void DriverSimulator::onReadyRead(QSslSocket *) {}
void DriverSimulator::handleRequest(QSslSocket *, const ReceivedRequest &) {}
void DriverSimulator::answer(QSslSocket *, const ReceivedRequest &) {}
