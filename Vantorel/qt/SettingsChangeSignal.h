#pragma once

// The settings' change announcement as a Qt signal. The object subscribes to
// an AppSettings for as long as it lives and emits `changed()` after every
// store, always on the thread it lives on (the GUI thread): at once when the
// setter ran there, through a queued call when the setter ran on another
// thread. It keeps a reference to the settings, which must outlive it.

#include "VantorelShared/settings/ChangeObservers.h"

#include <QObject>

namespace vantorel {

class AppSettings;

class SettingsChangeSignal final : public QObject {
    Q_OBJECT

public:
    explicit SettingsChangeSignal(const AppSettings& settings, QObject* parent = nullptr);
    ~SettingsChangeSignal() override;

signals:
    void changed();

private:
    void announce();

    // Ends before the QObject part goes: once it is reset no observer call
    // is running or will run, and Qt drops the queued calls with the object.
    ChangeSubscription m_subscription;
};

} // namespace vantorel
