#include "Vantorel/gui/settings/DiskUsageMeter.h"

#include "VantorelShared/store/DatabaseManaging.h"

#include <system_error>
#include <utility>

namespace vantorel {

DiskUsageMeter::DiskUsageMeter(DatabaseManaging& db, std::filesystem::path folder, QObject* parent)
    : QObject(parent), m_db(db), m_folder(std::move(folder)) {}

DiskUsageMeter::~DiskUsageMeter() {
    // The walk queues its figure on this object: it must end first. The
    // queued call itself goes with the object.
    if (m_worker.joinable())
        m_worker.join();
}

void DiskUsageMeter::measure() {
    if (m_walking) {
        m_walkAgain = true;
        return;
    }
    startWalk();
}

void DiskUsageMeter::startWalk() {
    m_walking = true;
    m_walkAgain = false;
    if (m_worker.joinable())
        m_worker.join(); // the last walk has queued its figure already
    try {
        m_worker = std::jthread([this] {
            const std::int64_t bytes = m_db.totalDiskSize(m_folder);
            QMetaObject::invokeMethod(
                this, [this, bytes] { walkEnded(bytes); }, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the figure stays as it was, and the next
        // request tries again.
        m_walking = false;
    }
}

void DiskUsageMeter::walkEnded(std::int64_t bytes) {
    m_walking = false;
    emit measured(bytes);
    if (m_walkAgain)
        startWalk();
}

} // namespace vantorel
