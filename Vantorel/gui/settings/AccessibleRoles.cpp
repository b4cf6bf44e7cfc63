#include "Vantorel/gui/settings/AccessibleRoles.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPointer>
#include <QVariant>
#include <QWindow>
#include <map>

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

// One tab of a SettingsTabBar. It has no object of its own: the bar's
// interface makes it, registers it and deletes it.
class AccessibleTab final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleTab(QTabBar* bar, int index) : m_bar(bar), m_index(index) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    bool isValid() const override { return m_bar != nullptr && m_index < m_bar->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        if (!isValid())
            return {};
        if (kind == QAccessible::Name) {
            QString name = m_bar->accessibleTabName(m_index);
            return name.isEmpty() ? m_bar->tabText(m_index).remove(QLatin1Char('&')) : name;
        }
        if (kind == QAccessible::Description)
            return m_bar->tabToolTip(m_index);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect tab = m_bar->tabRect(m_index);
        return QRect(m_bar->mapToGlobal(tab.topLeft()), tab.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invisible = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        state.selected = m_index == m_bar->currentIndex();
        state.focused = state.selected && m_bar->hasFocus();
        state.disabled = !m_bar->isTabEnabled(m_index);
        state.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid())
            m_bar->setCurrentIndex(m_index);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

class AccessibleTabBar final : public QAccessibleWidget {
public:
    explicit AccessibleTabBar(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTabList) {}
    ~AccessibleTabBar() override {
        for (const auto& [index, id] : m_tabs)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        if (const auto found = m_tabs.find(index); found != m_tabs.end())
            return QAccessible::accessibleInterface(found->second);
        auto* tab = new AccessibleTab(bar(), index);
        m_tabs.emplace(index, QAccessible::registerAccessibleInterface(tab));
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : m_tabs)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index < 0 ? nullptr : child(index);
    }

private:
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    mutable std::map<int, QAccessible::Id> m_tabs;
};

QAccessibleInterface* settingsRoles(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr)
        return nullptr;
    if (className == QLatin1String("vantorel::SegmentButton"))
        return new AccessibleSegment(widget);
    if (className == QLatin1String("vantorel::SegmentGroup"))
        return new QAccessibleWidget(widget, QAccessible::Grouping);
    if (className == QLatin1String("vantorel::SettingsTabBar"))
        return new AccessibleTabBar(widget);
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

SettingsTabBar::SettingsTabBar(QWidget* parent) : QTabBar(parent) {
    installAccessibleRoles();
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
