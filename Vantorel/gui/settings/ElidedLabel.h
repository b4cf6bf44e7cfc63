#pragma once

// One line of text that is cut in the middle, with an ellipsis, when it does
// not fit; the whole text stays available as its tooltip and accessible
// name.

#include <QLabel>

namespace vantorel {

class ElidedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_fullText;
};

} // namespace vantorel
