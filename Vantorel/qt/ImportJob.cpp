#include "Vantorel/qt/ImportJob.h"

#include "VantorelShared/store/ArchiveImporter.h"

#include <exception>
#include <stdexcept>
#include <utility>

namespace vantorel {

namespace {

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

ImportJob::ImportJob(std::shared_ptr<DatabaseManaging> db, std::function<void()> afterSuccess,
                     QObject* parent)
    : QObject(parent), m_db(std::move(db)), m_afterSuccess(std::move(afterSuccess)) {}

ImportJob::~ImportJob() {
    // The importer's handlers queue calls on this object: they must have run
    // before it goes. Calls still queued then are dropped with the object.
    // The run is stopped first, so that quitting never waits on an archive
    // that would take long, or for ever, to read; its inserted rows stay.
    m_stop.request_stop();
    if (m_run.valid())
        m_run.wait();
}

QString ImportJob::resultText(std::int64_t inserted) {
    if (inserted == 0)
        return QStringLiteral("No new records (already up to date)");
    return QStringLiteral("Imported %1 captures").arg(inserted);
}

QString ImportJob::failureText(const QString& description) {
    return QStringLiteral("Import failed: ") + description;
}

bool ImportJob::start(const std::filesystem::path& sourceDir) {
    if (m_importing)
        return false;
    m_importing = true;
    m_progress = {};
    m_lastResult.reset();
    {
        std::lock_guard lock(m_reportMutex);
        m_latestReport = {};
    }
    emit stateChanged();

    try {
        m_run = ArchiveImporter::importFromOrvendel(
            sourceDir, m_db,
            [this](std::int64_t current, std::int64_t total) { reportProgress(current, total); },
            [this](std::int64_t inserted, std::exception_ptr error) {
                QMetaObject::invokeMethod(
                    this, [this, inserted, error] { finish(inserted, error); }, Qt::QueuedConnection);
            },
            m_stop.get_token());
    } catch (...) {
        finish(0, std::current_exception());
    }
    return true;
}

// On the importer's thread, after every row: keep the newest report and queue
// one delivery unless one is queued already; that delivery takes whatever is
// newest when it runs.
void ImportJob::reportProgress(std::int64_t current, std::int64_t total) {
    {
        std::lock_guard lock(m_reportMutex);
        m_latestReport = {current, total};
    }
    if (!m_deliveryQueued.exchange(true))
        QMetaObject::invokeMethod(
            this, [this] { deliverProgress(); }, Qt::QueuedConnection);
}

void ImportJob::deliverProgress() {
    // Cleared before reading, so a report stored after the read queues a
    // delivery of its own: the last report is never lost.
    m_deliveryQueued = false;
    ImportProgress latest;
    {
        std::lock_guard lock(m_reportMutex);
        latest = m_latestReport;
    }
    if (!m_importing || latest == m_progress)
        return;
    m_progress = latest;
    emit stateChanged();
}

void ImportJob::finish(std::int64_t inserted, std::exception_ptr error) {
    // The run's last report may still sit in the queue behind this call.
    deliverProgress();
    m_lastResult = error ? failureText(describe(error)) : resultText(inserted);
    m_importing = false;
    if (!error && m_afterSuccess)
        m_afterSuccess();
    emit stateChanged();
}

} // namespace vantorel
