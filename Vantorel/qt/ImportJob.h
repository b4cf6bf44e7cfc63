#pragma once

// One archive import at a time, for the app's whole life. The job owns the
// state that the import section shows (running or not, the last progress
// report, the last result line), so a run outlives the settings window and
// its result is there when the window opens again. The importer runs on a
// thread of its own; its progress reports reach the GUI thread through queued
// calls, coalesced while the GUI thread is busy, the last report always
// delivered. Every state change happens on the GUI thread and is followed by
// `stateChanged()`.
//
// Destroying the job while an import runs stops the import and waits for it
// to end, which takes a moment: the store must stay alive under it. Rows it
// inserted stay; a later run adds the rest.

#include "VantorelShared/store/DatabaseManaging.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace vantorel {

struct ImportProgress {
    std::int64_t current = 0;
    std::int64_t total = 0;

    friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
};

class ImportJob final : public QObject {
    Q_OBJECT

public:
    // `db` receives the rows; `afterSuccess` runs on the GUI thread after
    // every run that succeeded (the app reads its recent list again there).
    ImportJob(std::shared_ptr<DatabaseManaging> db, std::function<void()> afterSuccess,
              QObject* parent = nullptr);
    ~ImportJob() override;

    bool isImporting() const { return m_importing; }
    // The last report of the current or last run; (0, 0) until one arrives.
    ImportProgress progress() const { return m_progress; }
    // The result line of the last finished run; none while a run goes on.
    const std::optional<QString>& lastResult() const { return m_lastResult; }

    // Starts importing the archive folder `sourceDir`, unless a run is going
    // on: then nothing happens and the answer is false.
    bool start(const std::filesystem::path& sourceDir);

    // "Imported <n> captures", or the text for nothing new.
    static QString resultText(std::int64_t inserted);
    // "Import failed: " and the error's description.
    static QString failureText(const QString& description);

signals:
    void stateChanged();

private:
    void reportProgress(std::int64_t current, std::int64_t total);
    void deliverProgress();
    void finish(std::int64_t inserted, std::exception_ptr error);

    std::shared_ptr<DatabaseManaging> m_db;
    std::function<void()> m_afterSuccess;

    // GUI-thread state.
    bool m_importing = false;
    ImportProgress m_progress;
    std::optional<QString> m_lastResult;
    std::future<std::int64_t> m_run;
    std::stop_source m_stop;

    // Handed from the importer's thread to the GUI thread: the newest report,
    // and whether a delivery is already queued.
    std::mutex m_reportMutex;
    ImportProgress m_latestReport;
    std::atomic<bool> m_deliveryQueued = false;
};

} // namespace vantorel
