#pragma once

// A feed transport that answers every request with the result the test set, through the event
// loop as the network would, and keeps the requests it was given.

#include "Sollet/FeedTransport.h"

#include <QCoreApplication>
#include <QList>
#include <QNetworkRequest>

class ScriptedTransport : public Sollet::FeedTransport {
public:
    void fetch(const QNetworkRequest& request, Completion done) override
    {
        requests.append(request);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, result = next] { done(result); }, Qt::QueuedConnection);
    }
    Sollet::FeedFetchResult next;
    QList<QNetworkRequest> requests;
};
