#pragma once

// The app object: builds the AppState on the real platform (the shared
// settings suite, the data folder, the capture store, the service's login
// item, the session's screen access) and the tray icon with its panel, and
// keeps them for the life of the process. GUI thread only.

#include <QObject>
#include <memory>

namespace vantorel {

class AppState;

class VantorelApp final : public QObject {
    Q_OBJECT

public:
    VantorelApp();
    ~VantorelApp() override;

    AppState& state() const { return *m_state; }

private:
    std::unique_ptr<AppState> m_state;
};

} // namespace vantorel
