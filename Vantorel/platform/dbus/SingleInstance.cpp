/*
 * Decides whether this process is the app's only instance. With a session bus, it registers a
 * D-Bus object and asks for the app's name without queueing. The process that gets the name keeps
 * both; a later launch calls ShowPanel on it and gets null. Without a bus, an exclusive flock on a
 * file in XDG_RUNTIME_DIR decides instead. The destructor releases whichever of the two was taken.
 */
#include "Vantorel/platform/dbus/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace vantorel {

namespace {

constexpr const char* interfaceName = "org.vantorel.Vantorel";
constexpr const char* showPanelMethod = "ShowPanel";
constexpr int answerTimeoutMs = 5000;

} // namespace

// Answers ShowPanel on the app's object path.
class SingleInstance::Endpoint final : public QDBusVirtualObject {
public:
    // The endpoint is a member of its owner, so the reference stays valid for as long as the
    // endpoint exists.
    explicit Endpoint(SingleInstance& owner) : m_owner(owner) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(interfaceName) ||
            message.member() != QLatin1String(showPanelMethod))
            return false;
        // Shown from the event loop: this runs on the bus's own thread.
        QMetaObject::invokeMethod(&m_owner, &SingleInstance::showRequested, Qt::QueuedConnection);
        // The reply goes out at once, so the caller's blocking call returns without waiting for
        // the panel to appear.
        connection.send(message.createReply());
        return true;
    }

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"/></interface>")
            .arg(QLatin1String(interfaceName), QLatin1String(showPanelMethod));
    }

private:
    SingleInstance& m_owner;
};

std::unique_ptr<SingleInstance> SingleInstance::claim() {
    std::unique_ptr<SingleInstance> claimed(new SingleInstance);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() != nullptr) {
        claimed->m_endpoint = std::make_unique<Endpoint>(*claimed);
        // The object is registered before the name is claimed, so a launch that sees the name
        // owned finds ShowPanel already answering.
        bus.registerVirtualObject(QLatin1String(objectPath), claimed->m_endpoint.get());
        // With queueing and replacement both refused, a name that another process holds yields a
        // valid reply other than ServiceRegistered, instead of a place in the queue.
        const auto reply = bus.interface()->registerService(QLatin1String(serviceName),
                                                            QDBusConnectionInterface::DontQueueService,
                                                            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
            return claimed;
        // This process does not own the name, so it must not keep the object path.
        bus.unregisterObject(QLatin1String(objectPath));
        if (!reply.isValid()) {
            std::fprintf(stderr, "Vantorel: the session bus refused the app's name (%s); running anyway.\n",
                         qPrintable(reply.error().message()));
            return claimed;
        }
        QDBusMessage show =
            QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                           QLatin1String(interfaceName), QLatin1String(showPanelMethod));
        // Blocking ensures the request reaches the running app before this process exits. The
        // call's result is ignored and null is returned either way.
        bus.call(show, QDBus::Block, answerTimeoutMs);
        return nullptr;
    }
    // No session bus: a lock in the user's runtime folder. Without that
    // folder there is nothing shared to decide by, and the app runs.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return claimed;
    const std::string path = std::string(runtime) + "/vantorel-app.lock";
    // O_CLOEXEC keeps child processes from inheriting the descriptor and, with it, the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return claimed;
    // LOCK_NB makes a held lock fail at once instead of waiting. The kernel drops a flock when its
    // descriptor closes or the process ends, so a crash leaves no stale lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        std::fputs("Vantorel: the app is running already.\n", stderr);
        return nullptr;
    }
    // The descriptor stays open for the life of the object; closing it in the destructor releases
    // the lock.
    claimed->m_lockFile = fd;
    return claimed;
}

SingleInstance::~SingleInstance() {
    // m_endpoint is set only on the bus path, so the object path and the name are released only
    // where they were set up.
    if (m_endpoint) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(objectPath));
        if (bus.interface() != nullptr)
            bus.interface()->unregisterService(QLatin1String(serviceName));
    }
    if (m_lockFile >= 0)
        ::close(m_lockFile);
}

} // namespace vantorel
