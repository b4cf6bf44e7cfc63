#include "Vantorel/gui/settings/IntervalStepper.h"

#include <QLineEdit>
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
    m_value = seconds;
    lineEdit()->setText(label(seconds));
    update();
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
