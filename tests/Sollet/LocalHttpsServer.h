#pragma once

// An HTTPS server on 127.0.0.1 for the checker's tests, with a self-signed certificate made when
// it starts (valid for 127.0.0.1 and localhost). Each path answers with fixed raw bytes, or never
// answers at all; every request's headers are kept for the test to read.
// GUI thread only; it answers through the test's event loop.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QUrl>

struct ReceivedRequest {
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names lowercased
};

class LocalHttpsServer : public QObject {
    Q_OBJECT
public:
    LocalHttpsServer();

    // "https://<host>:<port><path>"; host 127.0.0.1 or localhost.
    QUrl url(const QByteArray& path, const QString& host = QStringLiteral("127.0.0.1")) const;
    // A client configuration that trusts this server's certificate.
    QSslConfiguration clientConfiguration() const;

    // A full HTTP answer: status line, headers and body; Content-Length and Connection are added.
    void answer(const QByteArray& path, int status, const QByteArray& body, const QList<QByteArray>& headers = {});
    // A path whose requests are read but never answered.
    void hang(const QByteArray& path);

    const QList<ReceivedRequest>& requests() const { return m_requests; }

private:
    void serve(QSslSocket* socket);

    QSslCertificate m_certificate;
    QSslKey m_key;
    QSslServer m_server;
    QHash<QByteArray, QByteArray> m_answers;
    QList<QByteArray> m_hanging;
    QList<ReceivedRequest> m_requests;
};
