// The tray app: builds its one composition root and runs the event loop.

#include "Vantorel/app/VantorelApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorel"));
    QApplication::setApplicationVersion(QStringLiteral(VANTOREL_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("org.vantorel.Vantorel"));
    vantorel::VantorelApp app;
    return QApplication::exec();
}
