#include "Vantorel/gui/settings/IntervalStepper.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <algorithm>

namespace vantorel {

IntervalStepper::IntervalStepper(QWidget* parent) : QAbstractSpinBox(parent) {
    lineEdit()->setReadOnly(true);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAccelerated(true);
    setValue(m_value);
}

QString IntervalStepper::label(std::int64_t seconds) {
    return QString::number(seconds) + QLatin1Char('s');
}

void IntervalStepper::setValue(std::int64_t seconds) {
    const bool wider = label(seconds).size() > label(std::max(m_value, maximum)).size();
    m_value = seconds;
    lineEdit()->setText(label(seconds));
    if (wider)
        updateGeometry();
    update();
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

void IntervalStepper::stepBy(int steps) {
    const std::int64_t next = std::clamp(m_value + std::int64_t{steps} * step, minimum, maximum);
    if (next == m_value)
        return;
    setValue(next);
    emit stepped(next);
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
