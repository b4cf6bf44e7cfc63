#pragma once

// The "AI" tab: the AI summary on or off and the AI service key. The key
// section shows only while summaries are on; its masked field is filled from
// the stored key each time it comes on screen, and "Save API Key" stores the
// field exactly as typed (an empty field removes the key). A key that the
// credential store refuses does not look stored: a line under the button
// says so and why. GUI thread only.

#include <QWidget>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vantorel {

class AppSettings;
class SettingsChangeSignal;

class AITab final : public QWidget {
    Q_OBJECT

public:
    // The vendor's key prefix followed by an ellipsis.
    static constexpr const char* keyPlaceholder = "sk-ant-\u2026";

    explicit AITab(AppSettings& settings, QWidget* parent = nullptr);

    // The line shown when the credential store refused the key.
    static QString notSavedText(const std::string& reason);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void fillKeyField();
    void updateSaveButton();
    void save();

    AppSettings& m_settings;
    SettingsChangeSignal* m_changes;
    QCheckBox* m_enabled;
    QWidget* m_keySection;
    QLineEdit* m_apiKeyInput;
    QPushButton* m_save;
    QLabel* m_notSaved;
    // The stored key as last read: the save button compares with it at
    // every keystroke, without a keyring round trip each time.
    std::optional<std::string> m_storedKey;
    bool m_keySectionShown = false;
};

} // namespace vantorel
