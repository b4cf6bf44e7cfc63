#pragma once

// Widgets of the settings window whose role for a screen reader differs
// from the role Qt gives their base class: a segment of a segmented picker
// is a radio button of its picker's group, a line that appears to tell the
// outcome of an action is an alert (read out as it appears), the interval
// stepper offers its value, bounds, step and its increase and decrease
// actions, the current tab is selected, and the window itself is a frame. `installAccessibleRoles()` makes Qt
// hand out these roles; every settings widget calls it before it builds its children.

#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QWidget>

namespace vantorel {

void installAccessibleRoles();

// A tab bar whose current tab is "selected" to a screen reader (Qt's own
// interface for tabs tells only which one has the focus).
class SettingsTabBar final : public QTabBar {
    Q_OBJECT

public:
    explicit SettingsTabBar(QWidget* parent = nullptr);
};

// One choice of a segmented picker: a checkable push button drawn as a
// segment, a radio button to a screen reader.
class SegmentButton final : public QPushButton {
    Q_OBJECT

public:
    explicit SegmentButton(const QString& text, QWidget* parent = nullptr);
};

// The row of a segmented picker's segments: a group, named after the picker.
class SegmentGroup final : public QWidget {
    Q_OBJECT

public:
    explicit SegmentGroup(const QString& name, QWidget* parent = nullptr);
};

// A line of text that tells the outcome of an action. Showing it with
// `announce()` makes a screen reader read it out, also when the same line
// was on screen already.
class AnnouncedLine final : public QLabel {
    Q_OBJECT

public:
    explicit AnnouncedLine(QWidget* parent = nullptr);

    // Shows `text`, read out as it appears.
    void announce(const QString& text);
};

} // namespace vantorel
