#pragma once

// The "Archive Import (Orvendel)" section at the end of the Storage tab: the
// archive folder (home shown as "~", cut in the middle when long), "Change"
// to choose another, "Import Archive" with its progress and result line. The
// run itself and its state belong to the app's ImportJob, so a run goes on
// when the window closes and shows its result when it opens again. GUI thread
// only.

#include <QGroupBox>
#include <filesystem>
#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantorel {

class AnnouncedLine;
class AppSettings;
class ElidedLabel;
class ImportJob;
class SettingsChangeSignal;

class ArchiveImportSection final : public QGroupBox {
    Q_OBJECT

public:
    // Asks the user for a folder; no value when the user cancels.
    using FolderChooser = std::function<std::optional<std::filesystem::path>(QWidget* parent)>;

    // `chooseFolder` defaults to the platform's directory chooser.
    ArchiveImportSection(AppSettings& settings, ImportJob& job, FolderChooser chooseFolder = {},
                         QWidget* parent = nullptr);

    // `path` with the home folder's prefix written as "~".
    static QString abbreviatedWithTilde(const std::filesystem::path& path);
    // The directory chooser with the section's message and prompt.
    static std::optional<std::filesystem::path> chooseWithDialog(QWidget* parent);

private:
    void refresh();
    void pickFolder();

    AppSettings& m_settings;
    ImportJob& m_job;
    FolderChooser m_chooseFolder;
    SettingsChangeSignal* m_changes;
    ElidedLabel* m_source;
    QPushButton* m_change;
    QWidget* m_running;
    QProgressBar* m_spinner;
    QLabel* m_progress;
    QPushButton* m_import;
    AnnouncedLine* m_result;
};

} // namespace vantorel
