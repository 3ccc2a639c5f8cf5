/*
 * Runs a small HTTPS server inside the test process, using a certificate generated with OpenSSL
 * and passed to Qt as PEM. The constructor prepares the certificate and listens; after that the
 * event loop drives everything. A socket gathers bytes until the request's headers are complete,
 * then the request is recorded and its path decides between a prepared answer, silence and a 404.
 * Answers have to be set before the request arrives.
 */
#include "LocalHttpsServer.h"

#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

// Gives each OpenSSL object its own free function as deleter, so a throw half way through releases
// what was already made. A lambda inside decltype needs C++20.
template <typename T, void (*Free)(T*)> using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

// Serves certificate and key alike: the caller's function casts object back to its real type, and
// the caller keeps ownership.
QByteArray pem(int (*write)(BIO*, void*), void* object)
{
    Owned<BIO, BIO_free_all> bio(BIO_new(BIO_s_mem()));
    if (!write(bio.get(), object))
        throw std::runtime_error("PEM write failed");
    char* data = nullptr;
    // This points data into the BIO's own buffer, so the QByteArray has to copy the bytes before
    // bio is freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
}

// A P-256 key and a certificate signed with it, for a day, naming 127.0.0.1 and localhost.
std::pair<QSslCertificate, QSslKey> makeCertificate()
{
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    Owned<X509, X509_free> certificate(X509_new());
    if (!key || !certificate)
        throw std::runtime_error("key generation failed");
    // X.509 counts versions from 0, so 2 means version 3, which the extensions below require.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
    // Starting a minute in the past keeps a small clock difference from making the certificate not
    // yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key.get());
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    // Clients match the host against these entries, so each host that url may be given needs one,
    // and an address needs an IP entry, not a DNS one.
    Owned<X509_EXTENSION, X509_EXTENSION_free> names(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"));
    // Marks the certificate as an authority, as clientConfiguration lists it as the only one to
    // trust.
    Owned<X509_EXTENSION, X509_EXTENSION_free> basic(
        X509V3_EXT_conf_nid(nullptr, &context, NID_basic_constraints, "critical,CA:TRUE"));
    // The call adds a copy, so names and basic still free their own objects.
    X509_add_ext(certificate.get(), names.get(), -1);
    X509_add_ext(certificate.get(), basic.get(), -1);
    // The signature covers all the fields set above, so it has to come last.
    if (!X509_sign(certificate.get(), key.get(), EVP_sha256()))
        throw std::runtime_error("signing failed");

    const QByteArray certificatePem
        = pem([](BIO* bio, void* x) { return PEM_write_bio_X509(bio, static_cast<X509*>(x)); }, certificate.get());
    const QByteArray keyPem = pem(
        [](BIO* bio, void* k) {
            return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(k), nullptr, nullptr, 0, nullptr, nullptr);
        },
        key.get());
    return { QSslCertificate(certificatePem, QSsl::Pem), QSslKey(keyPem, QSsl::Ec, QSsl::Pem) };
}

} // namespace

LocalHttpsServer::LocalHttpsServer()
{
    std::tie(m_certificate, m_key) = makeCertificate();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(m_key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(configuration);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            serve(static_cast<QSslSocket*>(socket));
    });
    // Port 0 lets the system pick a free port, which url reads back.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("listen failed");
}

QUrl LocalHttpsServer::url(const QByteArray& path, const QString& host) const
{
    return QUrl(QStringLiteral("https://%1:%2%3").arg(host).arg(m_server.serverPort()).arg(QString::fromLatin1(path)));
}

QSslConfiguration LocalHttpsServer::clientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates({ m_certificate });
    return configuration;
}

void LocalHttpsServer::answer(
    const QByteArray& path, int status, const QByteArray& body, const QList<QByteArray>& headers)
{
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\n";
    for (const QByteArray& header : headers)
        raw += header + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    // A second answer for the same path replaces the first, so a test can turn a 200 into a 304
    // between two checks.
    m_answers.insert(path, raw);
}

void LocalHttpsServer::hang(const QByteArray& path)
{
    m_hanging.append(path);
}

void LocalHttpsServer::serve(QSslSocket* socket)
{
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
        // Headers may arrive in pieces; the part received so far waits in a property of the socket
        // until the blank line turns up.
        QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
        const qsizetype end = buffered.indexOf("\r\n\r\n");
        if (end < 0) {
            socket->setProperty("buffered", buffered);
            return;
        }
        const QList<QByteArray> lines = buffered.left(end).split('\n');
        ReceivedRequest request;
        // The path is the second word of the request line: GET /a.json HTTP/1.1 gives /a.json.
        request.path = lines.value(0).split(' ').value(1);
        for (qsizetype index = 1; index < lines.size(); ++index) {
            const QByteArray line = lines[index].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
        }
        // Recorded before the check for silent paths, so tests can count unanswered requests too.
        m_requests.append(request);
        if (m_hanging.contains(request.path))
            return;
        socket->write(
            m_answers.value(request.path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        // Closes only after the pending bytes have been written.
        socket->disconnectFromHost();
    });
}
