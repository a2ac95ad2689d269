#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

class QUdpSocket;

/// A small SNTP server on loopback for the probe tests: answers like a server
/// (its own clock, the request's transmit timestamp copied into the originate
/// one) and records every request it received.
class SntpResponder : public QObject
{
    Q_OBJECT

public:
    enum Mode {
        Answer,        ///< answer at once
        AnswerAllZero, ///< answer at once with every timestamp zero
        Hold,          ///< record only; the test answers later with answer()
    };

    struct Request
    {
        QHostAddress from;
        quint16 port = 0;
        QByteArray bytes;
    };

    explicit SntpResponder(QObject *parent = nullptr);

    bool start(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    quint16 port() const;
    void setMode(Mode mode) { m_mode = mode; }
    QList<Request> requests() const { return m_requests; }

    /// Answers a recorded request now, from this responder's socket.
    void answer(int index, bool allZero = false);

    /// The reply a server makes to a request.
    static QByteArray replyTo(const QByteArray &request, bool allZero);

signals:
    void requestReceived();

private:
    void onReadyRead();

    QUdpSocket *m_socket = nullptr;
    Mode m_mode = Answer;
    QList<Request> m_requests;
};
