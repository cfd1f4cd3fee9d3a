/*
 * Listens for TCP clients, with or without TLS, and gives each accepted one a ConnectionThread. A
 * new descriptor reaches incomingConnection, where the logged-in count and admitWaiting decide
 * between a thread and a short refusal sent by reject. The configuration handed to the threads
 * points to atomics and helpers owned by ServerPrivate, so that object has to outlive them. The
 * server steers the threads through their atomic stage, quit and the stopping and cut flags.
 * Shutdown closes the port first, then waits for the threads, and raises cut only for those that
 * outlast the grace period.
 */
#include "protocol/server.h"
#include "connection.h"
#include "protocol/errors.h"
#include "protocol/fileaccess.h"
#include "admission.h"
#include "operatorslots.h"

#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>

#include <linux/tcp.h>

#include <cstddef>

#ifdef __GLIBC__
#include <malloc.h>
#endif

Q_DECLARE_LOGGING_CATEGORY(lcConnection)

namespace protocol {

namespace {

// Longest life of a refused socket, so a peer that never finishes its handshake or never closes
// cannot keep it.
constexpr int RejectGraceMs = 5000;
// Refused sockets kept at once; beyond this a newcomer is closed without being told why.
constexpr int MaxPendingRejects = 64;
// How often the server looks whether load has passed, to give the memory
// its calls freed back to the system.
constexpr int TrimCheckMs = 2000;

// QSslKey has to be told the algorithm, so the same PEM is tried with each until one gives a
// non-null key. On failure `key` is left untouched and `error`, which must not be null, holds the
// reason.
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

// Being a QTcpServer itself lets it take the raw descriptor in incomingConnection, before any
// socket object exists, and hand it to a thread.
class ServerPrivate : public QTcpServer
{
public:
    ServerPrivate(Server *owner, const ServerOptions &options, SessionFactory factory) : q(owner)
    {
        // The options go in first: the admission and slot helpers below are built from them.
        config.options = options;
        config.factory = std::move(factory);
        config.stopping = &stopping;
        config.cut = &cut;
        admission = std::make_unique<LoginAdmission>(config.options.loginWorkers, config.options.loginFailureDelayMs);
        config.admission = admission.get();
        config.framesHeld = &framesHeld;
        config.answersHeld = &answersHeld;
        operatorSlots = std::make_unique<OperatorSlots>(config.options.maxConnectionsPerOperator);
        config.operatorSlots = operatorSlots.get();
        config.callsRunning = &callsRunning;
        config.callsRun = &callsRun;
        trimTimer.setInterval(TrimCheckMs);
        QObject::connect(&trimTimer, &QTimer::timeout, this, [this] { trimAfterLoad(); });
    }

    void incomingConnection(qintptr descriptor) override;
    void reject(qintptr descriptor);
    // Makes room in the pool of connections not logged in for one more from
    // `peer`; false when nobody can give way.
    bool admitWaiting(const QHostAddress &peer);
    // Random early drop of a newcomer when `waiting` connections wait.
    bool dropAtRandom(qsizetype waiting) const;
    void threadFinished(ConnectionThread *thread);
    void trimAfterLoad();

    Server *q;
    ConnectionConfig config;
    // Raised by beginShutdown and lowered again by listen; while it is up, newcomers are refused
    // with the Shutdown code.
    std::atomic<bool> stopping{false};
    std::atomic<bool> cut{false};
    std::unique_ptr<LoginAdmission> admission;
    std::atomic<qint64> framesHeld{0};
    std::atomic<qint64> answersHeld{0};
    std::unique_ptr<OperatorSlots> operatorSlots;
    std::atomic<int> callsRunning{0};
    std::atomic<qint64> callsRun{0};
    // Value of callsRun at the last trim; an equal value means no call has run since, so there is
    // nothing new to give back.
    qint64 callsAtLastTrim = 0;
    QTimer trimTimer;
    // Accepted connections whose threads have not been collected yet. Whoever removes a pointer
    // from here deletes the thread, which keeps it from being deleted twice.
    QSet<ConnectionThread *> threads;
    int pendingRejects = 0;
};

namespace {

// Whether the peer has sent anything yet, read or not: a hello waiting in
// the socket, a TLS handshake begun.
bool heardFrom(qintptr descriptor)
{
    // The kernel's own byte count is asked, so nothing is read from a socket that belongs to
    // another thread.
    tcp_info info{};
    socklen_t size = sizeof info;
    // A kernel with a shorter tcp_info returns a smaller size; if that ends before the byte
    // counter, the peer counts as silent, as it does when the call fails.
    if (::getsockopt(int(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < socklen_t(offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received))
        return false;
    return info.tcpi_bytes_received > 0;
}

// Gives a null address when the peer is already gone; such newcomers then share one group in
// admitWaiting.
QHostAddress peerOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return QHostAddress();
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

// Works in a fixed order: group the waiting connections, perhaps drop the newcomer at random,
// enforce the limit for its address, then the overall limit. An eviction for the address also
// lowers the total, so one victim can satisfy both limits.
bool ServerPrivate::admitWaiting(const QHostAddress &peer)
{
    QHash<QString, QList<ConnectionThread *>> waiting;   // by address
    qsizetype total = 0;
    for (ConnectionThread *t : std::as_const(threads)) {
        Stage stage = t->stage.load();
        if (stage == Stage::Waiting && heardFrom(t->descriptor()))
            t->stage.compare_exchange_strong(stage, Stage::Greeted);   // left as it is when it moved on
        // Read again because the exchange leaves the local copy at Waiting when it succeeds, and
        // the thread may have moved on by itself.
        stage = t->stage.load();
        if (stage == Stage::Waiting || stage == Stage::Greeted) {
            waiting[t->peer().toString()].append(t);
            ++total;
        }
    }
    // Decided before any eviction, so a newcomer dropped here costs nobody a place.
    if (dropAtRandom(total))
        return false;
    // One that has sent nothing gives way before one that has (a good
    // client sends its hello, or begins its TLS handshake, at once; a silent
    // stranger never), then the oldest.
    auto before = [](ConnectionThread *a, ConnectionThread *b) {
        // True when `a` should go first, so min_element finds the next victim. A silent connection
        // 10 ms old goes before a greeted one of 9000 ms; of two silent ones, that of 9000 ms goes
        // first.
        const bool aHeard = a->stage.load() == Stage::Greeted, bHeard = b->stage.load() == Stage::Greeted;
        if (aHeard != bHeard)
            return bHeard;
        return a->waitingMs() > b->waitingMs();
    };
    auto evict = [](QList<ConnectionThread *> &list, QList<ConnectionThread *>::iterator victim) {
        ConnectionThread *thread = *victim;
        // Removed whether or not the eviction succeeds, so a caller that loops never meets the
        // same connection again.
        list.erase(victim);
        // Two tries, since the thread may step from Waiting to Greeted in between. Only a won
        // exchange leads to quit, so a connection that has gone on to its login is not stopped.
        for (Stage expected : {Stage::Waiting, Stage::Greeted}) {
            if (thread->stage.compare_exchange_strong(expected, Stage::Evicted)) {
                thread->quit();
                return true;
            }
        }
        return false;   // it moved on meanwhile: no room made
    };
    QList<ConnectionThread *> &own = waiting[peer.toString()];
    // With a limit of 4 and four waiting, one gives way and the newcomer becomes the fourth. The
    // floor of 1 also ensures the list is not empty when a victim is picked from it.
    if (own.size() >= std::max(1, config.options.maxUnauthenticatedPerAddress)) {
        if (!evict(own, std::min_element(own.begin(), own.end(), before)))
            return false;
        --total;
    }
    // At a limit of 100 with 100 waiting, one eviction brings the total to 99 and the newcomer
    // fits. Each pass takes one entry off a list, so the loop ends even if evictions keep failing.
    while (total >= std::max(1, config.options.maxUnauthenticated)) {
        // The first to give way: silent first, then of the address holding
        // most, then the oldest.
        QList<ConnectionThread *> *from = nullptr;
        QList<ConnectionThread *>::iterator victim;
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            // The lookup of the newcomer's address may have inserted an empty list, and evictions
            // can drain others.
            if (it->isEmpty())
                continue;
            const auto candidate = std::min_element(it->begin(), it->end(), before);
            if (!from) {
                from = &it.value();
                victim = candidate;
                continue;
            }
            const bool heard = (*candidate)->stage.load() == Stage::Greeted;
            const bool victimHeard = (*victim)->stage.load() == Stage::Greeted;
            // A silent connection from an address holding one goes before a greeted one from an
            // address holding five. When both are silent, the address holding five gives way
            // before one holding two, however long each has waited.
            const bool better = heard != victimHeard ? victimHeard
                                : it->size() != from->size() ? it->size() > from->size()
                                                            : before(*candidate, *victim);
            if (better) {
                from = &it.value();
                victim = candidate;
            }
        }
        if (!from)
            return false;
        if (evict(*from, victim))
            --total;
    }
    return true;
}

bool ServerPrivate::dropAtRandom(qsizetype waiting) const
{
    const ServerOptions &o = config.options;
    if (o.dropPercent <= 0 || o.dropFrom <= 0 || waiting < o.dropFrom)
        return false;
    // Kept above dropFrom so the range is never empty and the divisor below is at least 2.
    const qsizetype full = std::max(o.dropFrom + 1, o.maxUnauthenticated);
    // The chance rises in a straight line. With dropFrom 10, maxUnauthenticated 19 and dropPercent
    // 50, 10 waiting give a share of 1/10 and a 5% chance; 19 waiting give 10/10 and 50%.
    const double share = double(std::min(waiting, full) - o.dropFrom + 1) / double(full - o.dropFrom + 1);
    return QRandomGenerator::global()->bounded(100.0) < share * std::min(100, o.dropPercent);
}

void ServerPrivate::incomingConnection(qintptr descriptor)
{
    // A logged-in connection whose peer has closed its end holds no slot,
    // even before its own thread has seen the close: a client that closes
    // and connects again at the cap is not told "busy".
    // A descriptor already given to the newcomer was closed by its old owner.
    qsizetype loggedIn = 0;
    for (ConnectionThread *t : std::as_const(threads)) {
        loggedIn += t->stage.load() == Stage::LoggedIn && t->descriptor() != descriptor && !peerClosed(t->descriptor())
                        ? 1 : 0;
    }
    const QHostAddress peer = peerOf(descriptor);
    // admitWaiting comes last because it may evict others: a newcomer refused for shutdown or for
    // the logged-in limit must not push anyone out.
    if (stopping.load() || loggedIn >= config.options.maxConnections || !admitWaiting(peer)) {
        reject(descriptor);
        return;
    }
    auto *thread = new ConnectionThread(descriptor, config, peer);
    threads.insert(thread);
    // With `q` as context the slot runs in the server's thread and not in the one that ended, so
    // `threads` needs no lock here.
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

void ServerPrivate::trimAfterLoad()
{
    // Once the calls have ended, the memory they freed goes back to the
    // system: glibc keeps it in each thread's arena otherwise.
    const qint64 run = callsRun.load();
    // Waits for a moment with no call running. With 40 calls at the last trim and 55 now, it trims
    // once and remembers 55; later ticks do nothing until the count moves.
    if (run == callsAtLastTrim || callsRunning.load() > 0)
        return;
    callsAtLastTrim = run;
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

void ServerPrivate::reject(qintptr descriptor)
{
    QTcpSocket *socket = config.tls ? new QSslSocket(this) : new QTcpSocket(this);
    // The socket adopts the descriptor before the cap is checked, so that abort closes the
    // connection.
    if (!socket->setSocketDescriptor(descriptor) || pendingRejects >= MaxPendingRejects) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++pendingRejects;
    qCInfo(lcConnection).noquote() << socket->peerAddress().toString() << "refused:"
                                   << (stopping.load() ? "server stopping" : "connection limit reached");
    // Fixed now, because under TLS the refusal is built only after the handshake, when the flag
    // may have changed.
    const bool stoppingNow = stopping.load();
    auto sendRefusal = [socket, stoppingNow] {
        QByteArray body;
        QString ignored;
        encodeMessage(stoppingNow ? Message::error(0, codes::Shutdown, QStringLiteral("O servidor está sendo desligado."))
                                  : Message::error(0, codes::Busy, QStringLiteral("O servidor atingiu o limite de conexões; tente novamente mais tarde.")),
                      &body, &ignored);
        socket->write(encodeFrame(body));
        // Closes only after the bytes just queued have been written.
        socket->disconnectFromHost();
    };
    // Tied to destruction, which each way out below leads to, so every increment is matched
    // exactly once.
    QObject::connect(socket, &QObject::destroyed, this, [this] { --pendingRejects; });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // With the socket as context the timer lapses if the socket is deleted sooner.
    QTimer::singleShot(RejectGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    if (config.tls) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        ssl->setSslConfiguration(config.sslConfiguration);
        // A TLS client can read the refusal only inside the encrypted stream, so it waits for the
        // handshake.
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
    // Threads that outlasted the grace period have had cut raised. This wait has no time limit,
    // since a QThread must not be deleted while it runs.
    for (ConnectionThread *thread : std::as_const(d->threads)) {
        thread->wait();
        delete thread;
    }
    d->threads.clear();
}

// Checks the options and fills in the configuration before the port opens, so no connection can
// start with half of it. `error` may be null.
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
    // Either both paths are set, which turns TLS on, or neither.
    if (o.certificateFile.isEmpty() != o.privateKeyFile.isEmpty())
        return fail(QStringLiteral("TLS needs both a certificate and a key"));
    d->config.tls = !o.certificateFile.isEmpty();
    if (d->config.tls) {
        if (!QSslSocket::supportsSsl())
            return fail(QStringLiteral("TLS is configured but no TLS backend is available"));
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(o.certificateFile);
        if (chain.isEmpty()) {
            // An empty chain carries no reason of its own, so the file's access is examined to
            // explain it.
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
        // Clients are not asked for a certificate of their own.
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
    // Lowered so that a server once shut down can listen again.
    d->stopping = false;
    d->cut = false;
    if (!d->listen(o.address, o.port))
        return fail(QStringLiteral("cannot listen on %1:%2: %3").arg(o.address.toString()).arg(o.port).arg(d->errorString()));
    d->trimTimer.start();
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
    // Includes connections not logged in yet and evicted ones whose threads have not ended, but
    // not refused sockets.
    return int(d->threads.size());
}

// Returns without waiting for the threads; shutdown does the waiting.
void Server::beginShutdown()
{
    d->close();
    d->trimTimer.stop();
    d->stopping = true;
    // Each connection thread ends once its call (if any) has returned: an
    // idle one at once.
    for (ConnectionThread *thread : std::as_const(d->threads))
        thread->quit();
}

void Server::cutCalls()
{
    // Only raises the flag, which the connection threads reach through their configuration.
    d->cut = true;
}

bool Server::isShuttingDown() const
{
    return d->stopping.load();
}

bool Server::shutdown(int graceMs)
{
    beginShutdown();
    // A copy, because the loop removes entries from the set it came from.
    const QList<ConnectionThread *> threads = d->threads.values();
    // One deadline for all: of 5000 ms, a first thread that takes 4000 leaves 1000 for the rest. A
    // negative grace counts as zero.
    QDeadlineTimer deadline(std::max(0, graceMs));
    bool all = true;
    for (ConnectionThread *thread : threads) {
        if (!thread->wait(deadline)) {
            all = false;
            // Goes on after the deadline too, so threads that have already ended are still
            // collected.
            continue;
        }
        // Removed before the delete, so a finished signal still queued finds nothing in
        // threadFinished and does no harm.
        d->threads.remove(thread);
        delete thread;
    }
    // Does not wait again: threads left over stay in the set until threadFinished or the
    // destructor collects them.
    if (!all)
        cutCalls();
    if (!threads.isEmpty())
        emit connectionCountChanged(int(d->threads.size()));
    return all;
}

} // namespace protocol
