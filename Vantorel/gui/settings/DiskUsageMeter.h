#pragma once

// Measures the size of the data folder on a worker thread, so that opening
// the Storage tab never waits for a walk over a year of image files. One
// walk at a time: asking while a walk runs asks for one more walk after it,
// so the figure shown always comes from a walk that started after the last
// request. The figure is delivered on the GUI thread through `measured()`.
//
// The store is asked for the size, as everywhere else; it must outlive the
// meter. Destroying the meter waits for a running walk to end.

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

namespace vantorel {

class DatabaseManaging;

class DiskUsageMeter final : public QObject {
    Q_OBJECT

public:
    DiskUsageMeter(DatabaseManaging& db, std::filesystem::path folder, QObject* parent = nullptr);
    ~DiskUsageMeter() override;

    // Starts a walk, or asks for one after the walk that runs now.
    void measure();
    bool isMeasuring() const { return m_walking; }

signals:
    void measured(qint64 bytes);

private:
    void startWalk();
    void walkEnded(std::int64_t bytes);

    DatabaseManaging& m_db;
    const std::filesystem::path m_folder;
    bool m_walking = false;
    bool m_walkAgain = false;
    std::jthread m_worker;
};

} // namespace vantorel
