#pragma once

// The "Privacy" tab: the applications during which no capture is taken, by
// identifier, in a list that scrolls once it is long. Rows remove, the add
// field appends (its text stays when the list could not be stored); the list is stored the
// moment the user acts and redrawn from the settings on every change
// announcement. GUI thread only.

#include <QString>
#include <QWidget>
#include <string_view>
#include <vector>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantorel {

class AppSettings;
class SettingsChangeSignal;

class HideAppsTab final : public QWidget {
    Q_OBJECT

public:
    explicit HideAppsTab(AppSettings& settings, QWidget* parent = nullptr);

    // `text` without the tabs and Unicode space separators at either end;
    // line breaks and everything inside stay.
    static QString trimmedForAdding(const QString& text);
    // Whole texts, case-sensitive, canonically equivalent texts equal.
    static bool sameIdentifier(std::string_view a, std::string_view b);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void add();
    void remove(const std::string& identifier);

    AppSettings& m_settings;
    SettingsChangeSignal* m_changes;
    QVBoxLayout* m_rows;
    QScrollArea* m_list = nullptr;
    std::vector<QWidget*> m_rowWidgets;
    QLineEdit* m_newBundleID;
    QPushButton* m_add;
};

} // namespace vantorel
