#pragma once

// The capture interval's stepper: shows the stored interval as written
// ("10s", also a value outside the range, which it never changes by itself)
// and steps it by 5 seconds between 5 and 3600. A step starts from the value
// stored at that moment, which the other program may have written since the
// stepper last showed it. Typed text is taken when it is a value the stepper
// could step to (with or without the "s"); anything else is refused and the
// stored value shown again. Its value, bounds and step are properties, so
// that a screen reader can read and set them.

#include <QAbstractSpinBox>
#include <cstdint>
#include <functional>
#include <optional>

namespace vantorel {

class IntervalStepper final : public QAbstractSpinBox {
    Q_OBJECT
    // Read by the accessibility layer under these names.
    Q_PROPERTY(qint64 value READ value WRITE requestValue)
    Q_PROPERTY(qint64 minimum READ minimumValue CONSTANT)
    Q_PROPERTY(qint64 maximum READ maximumValue CONSTANT)
    Q_PROPERTY(qint64 stepSize READ stepValue CONSTANT)

public:
    static constexpr std::int64_t minimum = 5;
    static constexpr std::int64_t maximum = 3600;
    static constexpr std::int64_t step = 5;

    explicit IntervalStepper(QWidget* parent = nullptr);

    std::int64_t value() const { return m_value; }
    // Shows `seconds`; no signal.
    void setValue(std::int64_t seconds);
    // Where a step starts from: the stored value, read at the moment of the
    // step. Without one, the value shown.
    void setValueSource(std::function<std::int64_t()> source);

    // One step up or down per unit of `steps`, kept within the range.
    void stepBy(int steps) override;
    // Takes `seconds` as the user's choice when it is a value of the range
    // on a step; returns whether it was taken.
    bool requestValue(qint64 seconds);

    // "<seconds>s", without grouping.
    static QString label(std::int64_t seconds);
    // The seconds that a typed text stands for, when it is a value the
    // stepper could step to: "30" or "30s", white space around allowed.
    static std::optional<std::int64_t> parse(const QString& text);

    // As wide as the wider of its text and the range's widest label.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The user chose `seconds`.
    void stepped(qint64 seconds);

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    static qint64 minimumValue() { return minimum; }
    static qint64 maximumValue() { return maximum; }
    static qint64 stepValue() { return step; }
    std::int64_t startingValue() const;
    void takeTypedText();
    void showText();

    std::int64_t m_value = minimum;
    std::function<std::int64_t()> m_source;
    bool m_showing = false;
};

} // namespace vantorel
