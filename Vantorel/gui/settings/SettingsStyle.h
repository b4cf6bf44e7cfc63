#pragma once

// The look the settings tabs share: grouped form sections, the secondary
// (dimmed) text style, the caption font, and icons from the desktop's theme
// with our own drawings where the theme has none.

#include <QIcon>
#include <QString>
#include <string>

class QBoxLayout;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace vantorel::settingsstyle {

// A section of a grouped form, appended to `form`: a box with `header` above
// its rows (no header when empty). Returns the layout that takes the rows;
// its parent widget is the box.
QVBoxLayout* addSection(QBoxLayout* form, const QString& header);

// Dims a label's text to the secondary style, keeping it readable on the
// window's background.
void makeSecondary(QLabel* label);
// The caption text style: a smaller font, secondary colour.
void makeCaption(QLabel* label);

// `sentence`, a space and `reason` (a store's error text), ending in a full
// stop.
QString withReason(const QString& sentence, const std::string& reason);

// Makes `control` take wheel events only while it has the keyboard focus
// (given by a click or the Tab key, never by the wheel): a wheel turned over
// the window on its way elsewhere changes no setting.
void takeWheelOnlyWhenFocused(QWidget* control);

// The theme's icon `themeName`, else the bundled drawing `fallback`
// (a file name under the settings icons resource).
QIcon themedIcon(const char* themeName, const char* fallback);

} // namespace vantorel::settingsstyle
