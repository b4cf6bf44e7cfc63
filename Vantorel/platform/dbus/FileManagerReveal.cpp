/*
 * Asks the session bus's file manager to select a file, and opens the file's parent folder with
 * the desktop handler when there is no bus or the call fails. The call is asynchronous: a watcher
 * allocated on the heap waits for the answer, then deletes itself.
 */
#include "Vantorel/platform/dbus/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

namespace vantorel {

namespace {

constexpr int answerTimeoutMs = 3000;

void openFolder(const std::filesystem::path& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

} // namespace

void revealInFileManager(const std::filesystem::path& file) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(file);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id. The empty string passes no id.
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs));
    // The path is captured by value because the caller's reference is gone by the time the answer
    // arrives.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [file](QDBusPendingCallWatcher* finished) {
        if (finished->isError())
            openFolder(file);
        // deleteLater rather than delete, because the watcher is still emitting the signal this
        // handler runs in.
        finished->deleteLater();
    });
}

} // namespace vantorel
