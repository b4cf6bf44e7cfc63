#pragma once

// The "Storage" tab: the size of the data folder, a button that opens it,
// the retention period, and the archive import section. The size is
// measured each time the tab comes on screen, on a worker thread (a year of
// captures is hundreds of thousands of files); the last figure, or 0, shows
// meanwhile. GUI thread only.

#include "Vantorel/gui/settings/ArchiveImportSection.h"

#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace vantorel {

class AppSettings;
class DatabaseManaging;
class DiskUsageMeter;
class ImportJob;
class SettingsChangeSignal;

class StorageTab final : public QWidget {
    Q_OBJECT

public:
    // Opens a folder in the file manager.
    using UrlOpener = std::function<void(const QUrl&)>;

    // `db` measures the folder and must outlive the tab; `dataFolder` is the
    // folder measured and opened. `openUrl` defaults to the desktop's
    // handler, `chooseFolder` to the platform's directory chooser.
    StorageTab(AppSettings& settings, DatabaseManaging& db, std::filesystem::path dataFolder, ImportJob& job,
               UrlOpener openUrl = {}, ArchiveImportSection::FolderChooser chooseFolder = {},
               QWidget* parent = nullptr);

    std::int64_t diskUsageBytes() const { return m_diskUsageBytes; }

    // Decimal units with one abbreviated unit ("12.3 MB").
    static QString byteCountText(std::int64_t bytes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showDiskUsage(qint64 bytes);

    AppSettings& m_settings;
    const std::filesystem::path m_dataFolder;
    UrlOpener m_openUrl;
    SettingsChangeSignal* m_changes;
    DiskUsageMeter* m_meter;
    std::int64_t m_diskUsageBytes = 0;
    QLabel* m_diskUsage;
    QPushButton* m_reveal;
    QComboBox* m_retention;
};

} // namespace vantorel
