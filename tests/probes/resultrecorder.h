/*
 * Records both result signals of a client in spies and, in step with them, the session that the
 * client names at that moment.
 */
#pragma once

#include "client/httpsclient.h"

#include <QJsonObject>
#include <QList>
#include <QSignalSpy>

/// Every result of a client, with the session each one answers.
struct ResultRecorder
{
    explicit ResultRecorder(HttpsClient *c)
        : client(c)
        , completed(c, &HttpsClient::completed)
        , errors(c, &HttpsClient::error)
    {
        // The lambda keeps this, so the recorder must stay in place while the client can still
        // send results.
        auto record = [this] { sessions.append(client->resultSession()); };
        QObject::connect(c, &HttpsClient::completed, c, record);
        QObject::connect(c, &HttpsClient::error, c, record);
    }

    bool isValid() const { return completed.isValid() && errors.isValid(); }
    int count() const { return completed.count() + errors.count(); }
    QJsonObject completedAt(int i) const { return completed.at(i).at(0).toJsonObject(); }
    QJsonObject errorAt(int i) const { return errors.at(i).at(0).toJsonObject(); }

    HttpsClient *client;
    QSignalSpy completed;
    QSignalSpy errors;
    // In order of arrival over both signals, whereas completedAt and errorAt count within one.
    QList<int> sessions;
};
