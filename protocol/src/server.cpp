#include "protocol/server.h"
#include "connection.h"
#include "protocol/errors.h"
#include "protocol/fileaccess.h"
#include "admission.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <sys/socket.h>

Q_DECLARE_LOGGING_CATEGORY(lcConnection)

namespace protocol {

namespace {

constexpr int RejectGraceMs = 5000;
constexpr int MaxPendingRejects = 64;

bool loadPrivateKey(const QString &path, QSslKey *key, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QString why = fileAccessProblem(path);
        *error = QStringLiteral("cannot read the TLS key %1: %2").arg(path, why.isEmpty() ? file.errorString() : why);
        return false;
    }
    const QByteArray pem = file.readAll();
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey candidate(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!candidate.isNull()) {
            *key = candidate;
            return true;
        }
    }
    *error = QStringLiteral("the TLS key %1 is not an unencrypted PEM private key").arg(path);
    return false;
}

} // namespace

Reply Session::loginWithTicket(const QString &, const QString &)
{
    return Reply::failure(codes::Auth, QStringLiteral("Este servidor não aceita sessões; entre com a senha."));
}

Reply Session::issueTicket(const QString &)
{
    return Reply::success();
}

class ServerPrivate : public QTcpServer
{
public:
    ServerPrivate(Server *owner, const ServerOptions &options, SessionFactory factory) : q(owner)
    {
        config.options = options;
        config.factory = std::move(factory);
        config.stopping = &stopping;
        admission = std::make_unique<LoginAdmission>(config.options.loginWorkers, config.options.loginFailureDelayMs);
        config.admission = admission.get();
        config.framesHeld = &framesHeld;
    }

    void incomingConnection(qintptr descriptor) override;
    void reject(qintptr descriptor);
    // Makes room in the pool of connections not logged in for one more from
    // `peer`; false when nobody can give way.
    bool admitWaiting(const QHostAddress &peer);
    void threadFinished(ConnectionThread *thread);

    Server *q;
    ConnectionConfig config;
    std::atomic<bool> stopping{false};
    std::unique_ptr<LoginAdmission> admission;
    std::atomic<qint64> framesHeld{0};
    QSet<ConnectionThread *> threads;
    int pendingRejects = 0;
};

namespace {

QHostAddress peerOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return QHostAddress();
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

bool ServerPrivate::admitWaiting(const QHostAddress &peer)
{
    QHash<QString, QList<ConnectionThread *>> waiting;   // by address
    qsizetype total = 0;
    for (ConnectionThread *t : std::as_const(threads)) {
        if (t->stage.load() == Stage::Waiting) {
            waiting[t->peer().toString()].append(t);
            ++total;
        }
    }
    auto evictOldest = [](QList<ConnectionThread *> &list) {
        const auto oldest = std::max_element(list.begin(), list.end(), [](ConnectionThread *a, ConnectionThread *b) {
            return a->waitingMs() < b->waitingMs();
        });
        if (oldest == list.end())
            return false;
        Stage expected = Stage::Waiting;
        if ((*oldest)->stage.compare_exchange_strong(expected, Stage::Evicted))
            (*oldest)->quit();
        list.erase(oldest);
        return true;
    };
    QList<ConnectionThread *> &own = waiting[peer.toString()];
    if (own.size() >= std::max(1, config.options.maxUnauthenticatedPerAddress)) {
        if (!evictOldest(own))
            return false;
        --total;
    }
    if (total >= std::max(1, config.options.maxUnauthenticated)) {
        // The address holding most gives way first, then the next.
        QList<QList<ConnectionThread *> *> byCount;
        for (auto it = waiting.begin(); it != waiting.end(); ++it)
            byCount.append(&it.value());
        std::stable_sort(byCount.begin(), byCount.end(), [](auto *x, auto *y) { return x->size() > y->size(); });
        const bool made = std::any_of(byCount.begin(), byCount.end(), [&](auto *list) { return evictOldest(*list); });
        if (!made)
            return false;
    }
    return true;
}

void ServerPrivate::incomingConnection(qintptr descriptor)
{
    qsizetype loggedIn = 0;
    for (ConnectionThread *t : std::as_const(threads))
        loggedIn += t->stage.load() == Stage::LoggedIn ? 1 : 0;
    const QHostAddress peer = peerOf(descriptor);
    if (stopping.load() || loggedIn >= config.options.maxConnections || !admitWaiting(peer)) {
        reject(descriptor);
        return;
    }
    auto *thread = new ConnectionThread(descriptor, config, peer);
    threads.insert(thread);
    QObject::connect(thread, &QThread::finished, q, [this, thread] { threadFinished(thread); });
    thread->start();
    emit q->connectionCountChanged(int(threads.size()));
}

void ServerPrivate::threadFinished(ConnectionThread *thread)
{
    // The pointer may already be gone (shutdown deletes finished threads);
    // it is only looked up.
    if (!threads.remove(thread))
        return;
    thread->deleteLater();
    emit q->connectionCountChanged(int(threads.size()));
}

void ServerPrivate::reject(qintptr descriptor)
{
    QTcpSocket *socket = config.tls ? new QSslSocket(this) : new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor) || pendingRejects >= MaxPendingRejects) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++pendingRejects;
    qCInfo(lcConnection).noquote() << socket->peerAddress().toString() << "refused:"
                                   << (stopping.load() ? "server stopping" : "connection limit reached");
    const bool stoppingNow = stopping.load();
    auto sendRefusal = [socket, stoppingNow] {
        QByteArray body;
        QString ignored;
        encodeMessage(stoppingNow ? Message::error(0, codes::Shutdown, QStringLiteral("O servidor está sendo desligado."))
                                  : Message::error(0, codes::Busy, QStringLiteral("O servidor atingiu o limite de conexões; tente novamente mais tarde.")),
                      &body, &ignored);
        socket->write(encodeFrame(body));
        socket->disconnectFromHost();
    };
    QObject::connect(socket, &QObject::destroyed, this, [this] { --pendingRejects; });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(RejectGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    if (config.tls) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        ssl->setSslConfiguration(config.sslConfiguration);
        QObject::connect(ssl, &QSslSocket::encrypted, socket, sendRefusal);
        ssl->startServerEncryption();
    } else {
        sendRefusal();
    }
}

Server::Server(const ServerOptions &options, SessionFactory factory, QObject *parent)
    : QObject(parent), d(std::make_unique<ServerPrivate>(this, options, std::move(factory)))
{
}

Server::~Server()
{
    // Connections refer to this server's configuration: none may outlive it.
    shutdown(30000);
    for (ConnectionThread *thread : std::as_const(d->threads)) {
        thread->wait();
        delete thread;
    }
    d->threads.clear();
}

bool Server::listen(QString *error)
{
    ServerOptions &o = d->config.options;
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (d->isListening())
        return fail(QStringLiteral("already listening"));
    if (o.certificateFile.isEmpty() != o.privateKeyFile.isEmpty())
        return fail(QStringLiteral("TLS needs both a certificate and a key"));
    d->config.tls = !o.certificateFile.isEmpty();
    if (d->config.tls) {
        if (!QSslSocket::supportsSsl())
            return fail(QStringLiteral("TLS is configured but no TLS backend is available"));
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(o.certificateFile);
        if (chain.isEmpty()) {
            const QString access = fileAccessProblem(o.certificateFile);
            return fail(QStringLiteral("no certificate could be read from %1%2")
                            .arg(o.certificateFile, access.isEmpty() ? QString() : QStringLiteral(": ") + access));
        }
        QSslKey key;
        QString why;
        if (!loadPrivateKey(o.privateKeyFile, &key, &why))
            return fail(why);
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificateChain(chain);
        conf.setPrivateKey(key);
        conf.setPeerVerifyMode(QSslSocket::VerifyNone);
        conf.setProtocol(QSsl::TlsV1_2OrLater);
        d->config.sslConfiguration = conf;
    } else if (!o.address.isLoopback() && !o.allowPlaintextRemote) {
        return fail(QStringLiteral("refusing to listen on %1 without TLS: configure a certificate and key, "
                                   "or allow plaintext on other addresses than loopback explicitly")
                        .arg(o.address.toString()));
    }
    if (o.maxConnections < 1)
        return fail(QStringLiteral("the connection limit must be at least 1"));
    if (o.maxFrameBytes < 1024)
        return fail(QStringLiteral("the frame limit must be at least 1024 bytes"));
    d->stopping = false;
    if (!d->listen(o.address, o.port))
        return fail(QStringLiteral("cannot listen on %1:%2: %3").arg(o.address.toString()).arg(o.port).arg(d->errorString()));
    return true;
}

bool Server::isListening() const
{
    return d->isListening();
}

QHostAddress Server::serverAddress() const
{
    return d->serverAddress();
}

quint16 Server::serverPort() const
{
    return d->serverPort();
}

bool Server::isTls() const
{
    return d->config.tls;
}

int Server::connectionCount() const
{
    return int(d->threads.size());
}

bool Server::shutdown(int graceMs)
{
    d->close();
    d->stopping = true;
    const QList<ConnectionThread *> threads = d->threads.values();
    for (ConnectionThread *thread : threads)
        thread->quit();
    QDeadlineTimer deadline(std::max(0, graceMs));
    bool all = true;
    for (ConnectionThread *thread : threads) {
        if (!thread->wait(deadline)) {
            all = false;
            continue;
        }
        d->threads.remove(thread);
        delete thread;
    }
    if (!threads.isEmpty())
        emit connectionCountChanged(int(d->threads.size()));
    return all;
}

} // namespace protocol
