/*
 * Helpers the settings tabs call while building their pages: a titled section box, dimmed and
 * caption text styles, an error sentence joined to its reason, a filter that drops wheel events
 * over unfocused controls, and theme icons with a bundled fallback. Each function acts only on the
 * widget or layout passed in. The wheel filter is a child of the control it watches, so it lives
 * exactly as long as that control.
 */
#include "Vantorel/gui/settings/SettingsStyle.h"

#include <QBoxLayout>
#include <QColor>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace vantorel::settingsstyle {

namespace {

// Installed only by takeWheelOnlyWhenFocused, always on a QWidget, which the static_cast relies
// on.
class WheelOnlyWhenFocused final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && !static_cast<QWidget*>(watched)->hasFocus()) {
            // Eating the event means the control never sees it, so its value stays as it was.
            return true;
        }
        // Other events, and wheel events once the control has focus, pass on as usual.
        return false;
    }
};

} // namespace

QVBoxLayout* addSection(QBoxLayout* form, const QString& header) {
    auto* section = new QGroupBox(header);
    // The rows layout is installed on the box, so whatever is added to the returned layout appears
    // inside the box.
    auto* rows = new QVBoxLayout(section);
    rows->setSpacing(8);
    form->addWidget(section);
    return rows;
}

void makeSecondary(QLabel* label) {
    // Two thirds of the way from the background to the text colour: visibly
    // dimmer than body text, still well above the contrast a caption needs.
    QPalette palette = label->palette();
    const QColor text = palette.color(QPalette::WindowText);
    const QColor background = palette.color(QPalette::Window);
    // Integer arithmetic. For example, with a white background (255) and black text (0), the
    // result is 255 + (0 - 255) * 2 / 3 = 255 - 170 = 85.
    const auto mix = [](int from, int to) { return from + (to - from) * 2 / 3; };
    const QColor secondary(mix(background.red(), text.red()), mix(background.green(), text.green()),
                           mix(background.blue(), text.blue()));
    palette.setColor(QPalette::WindowText, secondary);
    palette.setColor(QPalette::Text, secondary);
    label->setPalette(palette);
}

void makeCaption(QLabel* label) {
    QFont font = label->font();
    // For example, a 10 pt font becomes 8.5 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    makeSecondary(label);
}

QString withReason(const QString& sentence, const std::string& reason) {
    QString text = sentence + QLatin1Char(' ') + QString::fromStdString(reason);
    // A reason that already ends in a full stop gets no second one. "Disk full." stays as it is,
    // and "Disk full" becomes "Disk full.".
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

void takeWheelOnlyWhenFocused(QWidget* control) {
    // StrongFocus gives focus on a click or Tab but never on the wheel, so the wheel event being
    // filtered cannot give itself the focus it is tested for.
    control->setFocusPolicy(Qt::StrongFocus);
    control->installEventFilter(new WheelOnlyWhenFocused(control));
}

QIcon themedIcon(const char* themeName, const char* fallback) {
    // fromTheme returns the resource icon whenever the theme has no icon by that name.
    return QIcon::fromTheme(QString::fromLatin1(themeName),
                            QIcon(QStringLiteral(":/settings/") + QString::fromLatin1(fallback)));
}

} // namespace vantorel::settingsstyle
