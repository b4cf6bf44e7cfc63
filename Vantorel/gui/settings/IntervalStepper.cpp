#include "Vantorel/gui/settings/IntervalStepper.h"

#include "Vantorel/gui/settings/AccessibleRoles.h"

#include <QAccessible>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWheelEvent>
#include <algorithm>
#include <utility>

namespace vantorel {

IntervalStepper::IntervalStepper(QWidget* parent) : QAbstractSpinBox(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAccelerated(true);
    // A wheel turned over the window must not change the interval: only a
    // focused stepper takes the wheel, and a click is needed to focus it.
    setFocusPolicy(Qt::StrongFocus);
    setValue(m_value);
    installAccessibleRoles();
    // Return or the focus leaving, whether the text is one of the range or not.
    connect(this, &QAbstractSpinBox::editingFinished, this, &IntervalStepper::takeTypedText);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
        // Text put in from outside (a screen reader writes it whole) is taken
        // at once; the user's typing waits for Return or the focus leaving.
        if (!m_showing && !lineEdit()->isModified())
            takeTypedText();
    });
}

QString IntervalStepper::label(std::int64_t seconds) {
    return QString::number(seconds) + QLatin1Char('s');
}

std::optional<std::int64_t> IntervalStepper::parse(const QString& text) {
    QString digits = text.trimmed();
    if (digits.endsWith(QLatin1Char('s')))
        digits.chop(1);
    bool ok = false;
    const qlonglong seconds = digits.toLongLong(&ok);
    if (!ok || digits.isEmpty() || !digits.front().isDigit() || seconds < minimum || seconds > maximum ||
        seconds % step != 0)
        return std::nullopt;
    return seconds;
}

void IntervalStepper::setValue(std::int64_t seconds) {
    const bool resized = label(seconds).size() != label(m_value).size();
    const bool changed = seconds != m_value;
    m_value = seconds;
    showText();
    if (resized)
        updateGeometry();
    update();
    if (changed) {
        QAccessibleValueChangeEvent event(this, QVariant::fromValue<qint64>(seconds));
        QAccessible::updateAccessibility(&event);
    }
}

void IntervalStepper::setValueSource(std::function<std::int64_t()> source) {
    m_source = std::move(source);
}

void IntervalStepper::showText() {
    m_showing = true;
    lineEdit()->setText(label(m_value));
    m_showing = false;
}

QSize IntervalStepper::sizeHint() const {
    // As QSpinBox measures itself, from the longest text it shows: the
    // base class knows no texts of ours.
    ensurePolished();
    const QString widest = label(std::max(m_value, maximum)) + QLatin1Char(' ');
    const int width = fontMetrics().horizontalAdvance(widest) + 2; // room for the cursor
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option,
                                     QSize(width, lineEdit()->sizeHint().height()), this);
}

std::int64_t IntervalStepper::startingValue() const {
    return m_source ? m_source() : m_value;
}

void IntervalStepper::stepBy(int steps) {
    const std::int64_t from = startingValue();
    if (from != m_value)
        setValue(from);
    // A value outside the range is never changed towards further outside.
    std::int64_t next = std::clamp(from + std::int64_t{steps} * step, minimum, maximum);
    if ((steps > 0 && next < from) || (steps < 0 && next > from))
        next = from;
    if (next == from)
        return;
    setValue(next);
    emit stepped(next);
}

bool IntervalStepper::requestValue(qint64 seconds) {
    const auto valid = parse(QString::number(seconds));
    if (!valid) {
        showText();
        return false;
    }
    setValue(*valid);
    emit stepped(*valid);
    return true;
}

void IntervalStepper::takeTypedText() {
    const QString text = lineEdit()->text();
    if (text == label(m_value))
        return;
    const auto seconds = parse(text);
    if (!seconds) {
        // Refused: the stored value shows again.
        showText();
        return;
    }
    setValue(*seconds);
    emit stepped(*seconds);
}

QValidator::State IntervalStepper::validate(QString& input, int&) const {
    // Digits, then an optional "s"; whether the number is one of the range
    // is decided when the text is taken.
    QString digits = input.trimmed();
    if (digits.endsWith(QLatin1Char('s')))
        digits.chop(1);
    if (digits.isEmpty())
        return QValidator::Intermediate;
    for (const QChar c : digits)
        if (!c.isDigit())
            return QValidator::Invalid;
    return parse(input) ? QValidator::Acceptable : QValidator::Intermediate;
}

void IntervalStepper::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QAbstractSpinBox::wheelEvent(event);
}

// Before the base class asks which way a step may go: from the stored value.
void IntervalStepper::keyPressEvent(QKeyEvent* event) {
    if (const std::int64_t stored = startingValue(); stored != m_value)
        setValue(stored);
    QAbstractSpinBox::keyPressEvent(event);
}

void IntervalStepper::mousePressEvent(QMouseEvent* event) {
    if (const std::int64_t stored = startingValue(); stored != m_value)
        setValue(stored);
    QAbstractSpinBox::mousePressEvent(event);
}

QAbstractSpinBox::StepEnabled IntervalStepper::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (m_value < maximum)
        enabled |= StepUpEnabled;
    if (m_value > minimum)
        enabled |= StepDownEnabled;
    return enabled;
}

} // namespace vantorel
