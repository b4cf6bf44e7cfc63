#include "Vantorel/qt/SettingsChangeSignal.h"

#include "VantorelShared/settings/AppSettings.h"

#include <QThread>

namespace vantorel {

SettingsChangeSignal::SettingsChangeSignal(const AppSettings& settings, QObject* parent)
    : QObject(parent), m_subscription(settings.subscribe([this] { announce(); })) {}

SettingsChangeSignal::~SettingsChangeSignal() {
    m_subscription.reset();
}

void SettingsChangeSignal::announce() {
    // On the GUI thread the views rebuild before the setter returns, as the
    // settings promise; from elsewhere the announcement waits its turn there.
    if (QThread::currentThread() == thread())
        emit changed();
    else
        QMetaObject::invokeMethod(
            this, [this] { emit changed(); }, Qt::QueuedConnection);
}

} // namespace vantorel
