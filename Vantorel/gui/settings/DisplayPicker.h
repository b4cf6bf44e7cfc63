#pragma once

// The "Displays" section of the General tab: one switch per active display
// (at most 8, in the order the platform lists them) and "Enable All". Each
// time the picker comes on screen it reads the display list again; in
// between the list stays as read. A switch edits the stored list of enabled
// displays, where the empty list means every display. GUI thread only.

#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace vantorel {

class AppSettings;
class DisplayListing;
class SettingsChangeSignal;

class DisplayPicker final : public QWidget {
    Q_OBJECT

public:
    static constexpr std::size_t maximumListed = 8;

    DisplayPicker(AppSettings& settings, DisplayListing& displays, QWidget* parent = nullptr);

    // The ids listed since the picker last came on screen.
    const std::vector<std::uint32_t>& availableDisplays() const { return m_available; }

    // "Display <id>", with " (Main)" for the main display.
    static QString rowLabel(std::uint32_t id, bool isMain);
    // The enabled-display list after the user switched `id` to `on`, from
    // the stored list and the listed ids.
    static std::vector<std::uint32_t> switched(const std::vector<std::uint32_t>& stored,
                                               const std::vector<std::uint32_t>& available, std::uint32_t id,
                                               bool on);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void readDisplays();
    void rebuildRows();
    void refresh();
    void rowSwitched(std::uint32_t id, bool on);

    AppSettings& m_settings;
    DisplayListing& m_displays;
    SettingsChangeSignal* m_changes;
    std::vector<std::uint32_t> m_available;
    std::optional<std::uint32_t> m_mainDisplay;
    std::map<std::uint32_t, std::string> m_names;
    QVBoxLayout* m_rowsLayout;
    std::vector<QCheckBox*> m_rows;
    QPushButton* m_enableAll;
};

} // namespace vantorel
