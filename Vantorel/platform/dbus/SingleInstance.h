#pragma once

// One tray app per user session. The first app owns the well-known name
// org.vantorel.Vantorel on the session bus (the bus decides, so two started
// at once cannot both win); a later one finds the name taken, asks its owner
// to show the panel and ends. Without a session bus, an exclusive lock on a
// file in $XDG_RUNTIME_DIR decides instead. GUI thread only.

#include <QObject>
#include <memory>

namespace vantorel {

class SingleInstance final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* serviceName = "org.vantorel.Vantorel";
    static constexpr const char* objectPath = "/org/vantorel/Vantorel";

    // This process's claim, held for its life; none when another app runs
    // (which was asked to show its panel).
    static std::unique_ptr<SingleInstance> claim();
    ~SingleInstance() override;

signals:
    // A later launch asked this app to show its panel.
    void showRequested();

private:
    SingleInstance() = default;
    class Endpoint;
    std::unique_ptr<Endpoint> m_endpoint;
    int m_lockFile = -1;
};

} // namespace vantorel
