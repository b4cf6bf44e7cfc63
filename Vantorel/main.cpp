// The tray app: builds its one composition root and runs the event loop.

#include "Vantorel/app/VantorelApp.h"
#include "Vantorel/platform/dbus/SingleInstance.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTOREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.vantorel.Vantorel"));
    // A second launch hands over to the running app and ends.
    const auto instance = vantorel::SingleInstance::claim();
    if (!instance)
        return 0;
    vantorel::VantorelApp app;
    QObject::connect(instance.get(), &vantorel::SingleInstance::showRequested, &app,
                     &vantorel::VantorelApp::showPanel);
    return QApplication::exec();
}
