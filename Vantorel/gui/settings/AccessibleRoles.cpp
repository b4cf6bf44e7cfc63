#include "Vantorel/gui/settings/AccessibleRoles.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QVariant>

namespace vantorel {

namespace {

class AccessibleSegment final : public QAccessibleWidget {
public:
    explicit AccessibleSegment(QWidget* widget) : QAccessibleWidget(widget, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = button()->text();
        return text;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

class AccessibleLine final : public QAccessibleWidget {
public:
    explicit AccessibleLine(QWidget* widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}

    // The line itself, not the title of the section it is in.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(kind);
    }
};

// A stepper that reads its value, bounds and step from the properties
// "value", "minimum", "maximum" and "stepSize", and steps for the increase
// and decrease actions.
class AccessibleStepper final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleStepper(QWidget* widget) : QAccessibleWidget(widget, QAccessible::SpinBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return stepper()->text();
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return widget()->property("value"); }
    void setCurrentValue(const QVariant& value) override { widget()->setProperty("value", value); }
    QVariant maximumValue() const override { return widget()->property("maximum"); }
    QVariant minimumValue() const override { return widget()->property("minimum"); }
    QVariant minimumStepSize() const override { return widget()->property("stepSize"); }

    QStringList actionNames() const override {
        return QStringList{increaseAction(), decreaseAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == increaseAction())
            stepper()->stepUp();
        else if (name == decreaseAction())
            stepper()->stepDown();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    QAbstractSpinBox* stepper() const { return static_cast<QAbstractSpinBox*>(widget()); }
};

QAccessibleInterface* settingsRoles(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return nullptr;
    if (className == QLatin1String("vantorel::SegmentButton"))
        return new AccessibleSegment(widget);
    if (className == QLatin1String("vantorel::SegmentGroup"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == QLatin1String("vantorel::IntervalStepper"))
        return new AccessibleStepper(widget);
    if (className == QLatin1String("vantorel::AnnouncedLine"))
        return new AccessibleLine(widget);
    // A top-level QWidget is a "filler" to a screen reader; the window is a
    // frame with a title.
    if (className == QLatin1String("vantorel::SettingsWindow"))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

} // namespace

void installAccessibleRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(&settingsRoles);
        return true;
    }();
    (void)installed;
}

SegmentButton::SegmentButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    installAccessibleRoles();
    setCheckable(true);
    setAutoDefault(false);
}

SegmentGroup::SegmentGroup(const QString& name, QWidget* parent) : QWidget(parent) {
    installAccessibleRoles();
    setAccessibleName(name);
}

AnnouncedLine::AnnouncedLine(QWidget* parent) : QLabel(parent) {
    installAccessibleRoles();
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void AnnouncedLine::announce(const QString& text) {
    // Hidden first, so that the line appears again and is read out again.
    hide();
    setText(text);
    show();
}

} // namespace vantorel
