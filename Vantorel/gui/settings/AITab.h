#pragma once

// The "AI" tab: the AI summary on or off and the AI service key. The key
// section shows only while summaries are on; its masked field is filled from
// the stored key each time it comes on screen, and "Save API Key" stores the
// field exactly as typed, however long (an empty field removes the key). A
// key that the credential store refuses does not look stored: a line under
// the button says so and why, read out by a screen reader as it appears.
//
// The credential store may take long to answer, or never answer within its
// time limit: the key is read and stored on a worker thread, and the field
// says it is reading (or the button waits) until the answer is back. Nothing
// else in the tab reads the key. GUI thread only.

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vantorel {

class AnnouncedLine;
class AppSettings;
class SerialWorker;
class SettingsChangeSignal;

class AITab final : public QWidget {
    Q_OBJECT

public:
    // The vendor's key prefix followed by an ellipsis.
    static constexpr const char* keyPlaceholder = "sk-ant-\u2026";
    // What the field shows while the stored key is being read.
    static constexpr const char* readingPlaceholder = "Reading the stored key\u2026";

    explicit AITab(AppSettings& settings, QWidget* parent = nullptr);
    // Waits for a keyring call that runs, which the credential store bounds.
    ~AITab() override;

    // The line shown when the credential store refused the key.
    static QString notSavedText(const std::string& reason);

    // Whether a read or a store of the key is waiting for the credential
    // store.
    bool isWaitingForKeyring() const { return m_reading || m_saving; }

signals:
    // A read or a store of the key came back.
    void keyringAnswered();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fillKeyField();
    void keyRead(std::uint64_t read, const std::optional<std::string>& key);
    void updateSaveButton();
    void save();
    void saved(const std::optional<std::string>& key, const std::optional<std::string>& refusal);

    AppSettings& m_settings;
    SettingsChangeSignal* m_changes;
    QCheckBox* m_enabled;
    QWidget* m_keySection;
    QLineEdit* m_apiKeyInput;
    QPushButton* m_save;
    AnnouncedLine* m_notSaved;
    // The stored key as last read: the save button compares with it at
    // every keystroke, without a keyring round trip each time.
    std::optional<std::string> m_storedKey;
    bool m_keySectionShown = false;
    bool m_reading = false;
    bool m_saving = false;
    // Only the answer to the newest read fills the field.
    std::uint64_t m_reads = 0;
    // Last: it goes first, while what its answers reach is still there.
    std::unique_ptr<SerialWorker> m_keyring;
};

} // namespace vantorel
