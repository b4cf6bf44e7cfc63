#include "Vantorel/gui/settings/DisplayPicker.h"

#include "Vantorel/qt/SettingsChangeSignal.h"
#include "VantorelShared/capture/DisplayList.h"
#include "VantorelShared/settings/AppSettings.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorel {

DisplayPicker::DisplayPicker(AppSettings& settings, DisplayListing& displays, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_displays(displays),
      m_changes(new SettingsChangeSignal(settings, this)), m_rowsLayout(new QVBoxLayout),
      m_enableAll(new QPushButton(QStringLiteral("Enable All"))) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    stack->addLayout(m_rowsLayout);

    QFont caption = m_enableAll->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_enableAll->setFont(caption);
    m_enableAll->setObjectName(QStringLiteral("enableAllDisplays"));
    m_enableAll->setAccessibleName(QStringLiteral("Enable All"));
    m_enableAll->setAutoDefault(false);
    m_enableAll->setVisible(false);
    stack->addWidget(m_enableAll, 0, Qt::AlignLeft);

    connect(m_enableAll, &QPushButton::clicked, this, [this] { m_settings.setEnabledDisplayIDs({}); });
    connect(m_changes, &SettingsChangeSignal::changed, this, &DisplayPicker::refresh);
}

QString DisplayPicker::rowLabel(std::uint32_t id, bool isMain) {
    QString label = QStringLiteral("Display ") + QString::number(id);
    if (isMain)
        label += QStringLiteral(" (Main)");
    return label;
}

std::vector<std::uint32_t> DisplayPicker::switched(const std::vector<std::uint32_t>& stored,
                                                   const std::vector<std::uint32_t>& available,
                                                   std::uint32_t id, bool on) {
    if (on) {
        if (stored.empty())
            return {id};
        auto result = stored; // appended without a duplicate check
        result.push_back(id);
        return result;
    }
    // Off from "every display": every other listed one, in listed order.
    auto result = stored.empty() ? available : stored;
    std::erase(result, id);
    return result;
}

void DisplayPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    readDisplays();
}

void DisplayPicker::readDisplays() {
    const DisplayList list = m_displays.currentDisplays();
    m_available = list.ids(maximumListed);
    m_mainDisplay = list.mainDisplayID;
    m_names.clear();
    for (const DisplayInfo& display : list.displays)
        m_names.emplace(display.id, display.name);
    rebuildRows();
}

void DisplayPicker::rebuildRows() {
    for (QCheckBox* row : m_rows) {
        // Out of the window at once (tests and AT-SPI see only the new rows),
        // deleted once control is back in the event loop.
        row->setParent(nullptr);
        row->deleteLater();
    }
    m_rows.clear();
    for (const std::uint32_t id : m_available) {
        const QString label = rowLabel(id, m_mainDisplay == id);
        auto* row = new QCheckBox(label);
        row->setObjectName(QStringLiteral("display-%1").arg(id));
        // The id is a hash of the monitor's name; the name tells the user
        // which screen the long number is.
        const QString name = QString::fromStdString(m_names[id]);
        row->setToolTip(name);
        row->setAccessibleName(label);
        row->setAccessibleDescription(name);
        connect(row, &QCheckBox::toggled, this, [this, id](bool on) { rowSwitched(id, on); });
        m_rowsLayout->addWidget(row);
        m_rows.push_back(row);
    }
    // The keyboard goes through the rows as they are listed, then to the
    // button below them (the rows are built after it), before the sections
    // below the picker.
    // Qt orders only widgets that take the focus: the rows follow the
    // nearest one before the picker.
    QWidget* previous = previousInFocusChain();
    while (previous != this && previous->focusPolicy() == Qt::NoFocus)
        previous = previous->previousInFocusChain();
    for (QCheckBox* row : m_rows) {
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
    QWidget::setTabOrder(previous, m_enableAll);
    m_enableAll->setVisible(m_available.size() >= 2);
    refresh();
}

void DisplayPicker::refresh() {
    const auto stored = m_settings.enabledDisplayIDs();
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const bool on = stored.empty() || std::ranges::find(stored, m_available[i]) != stored.end();
        const QSignalBlocker quiet(m_rows[i]);
        m_rows[i]->setChecked(on);
    }
}

void DisplayPicker::rowSwitched(std::uint32_t id, bool on) {
    // Read again at the moment of the switch: another tab, or the other
    // program, may have changed the list since the rows were drawn.
    m_settings.setEnabledDisplayIDs(switched(m_settings.enabledDisplayIDs(), m_available, id, on));
}

} // namespace vantorel
