#pragma once

// The capture interval's stepper: shows the stored interval as written
// ("10s", also a value outside the range, which it never changes by itself)
// and steps it by 5 seconds between 5 and 3600. It takes no typing: the
// interval changes only by steps (arrow buttons, Up/Down, Page Up/Down).

#include <QAbstractSpinBox>
#include <cstdint>

namespace vantorel {

class IntervalStepper final : public QAbstractSpinBox {
    Q_OBJECT

public:
    static constexpr std::int64_t minimum = 5;
    static constexpr std::int64_t maximum = 3600;
    static constexpr std::int64_t step = 5;

    explicit IntervalStepper(QWidget* parent = nullptr);

    std::int64_t value() const { return m_value; }
    // Shows `seconds`; no signal.
    void setValue(std::int64_t seconds);

    // One step up or down per unit of `steps`, kept within the range.
    void stepBy(int steps) override;

    // "<seconds>s", without grouping.
    static QString label(std::int64_t seconds);

    // Wide enough for the widest label it can show.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user stepped to `seconds`.
    void stepped(qint64 seconds);

protected:
    StepEnabled stepEnabled() const override;

private:
    std::int64_t m_value = minimum;
};

} // namespace vantorel
