#include "Vantorel/gui/settings/AboutTab.h"

#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/qt/SettingsChangeSignal.h"
#include "VantorelShared/settings/AppSettings.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorel {

namespace {

constexpr int symbolSize = 48;
constexpr int descriptionWidth = 300;

// The app's symbol drawn in the accent colour: the symbol is a template
// (its shape is what counts), tinted like the desktop's own highlights.
QPixmap accentSymbol(const QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    QPixmap shape = settingsstyle::themedIcon("camera-viewfinder", "camera-viewfinder.svg")
                        .pixmap(QSize(symbolSize, symbolSize), ratio);
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), widget.palette().color(QPalette::Highlight));
    return shape;
}

} // namespace

AboutTab::AboutTab(AppSettings& settings, const QString& version, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_changes(new SettingsChangeSignal(settings, this)),
      m_privacy(new QLabel) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(16);
    stack->addStretch();

    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("aboutSymbol"));
    symbol->setPixmap(accentSymbol(*this));
    symbol->setAccessibleName(QStringLiteral("Vantorel"));
    stack->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* name = new QLabel(QStringLiteral("Vantorel"));
    name->setObjectName(QStringLiteral("aboutName"));
    QFont title = name->font();
    title.setPointSizeF(title.pointSizeF() * 1.4);
    title.setBold(true);
    name->setFont(title);
    titles->addWidget(name, 0, Qt::AlignHCenter);
    auto* versionLabel = new QLabel(versionLine(version));
    versionLabel->setObjectName(QStringLiteral("aboutVersion"));
    versionLabel->setTextFormat(Qt::PlainText);
    settingsstyle::makeSecondary(versionLabel);
    titles->addWidget(versionLabel, 0, Qt::AlignHCenter);
    stack->addLayout(titles);

    auto* description = new QLabel(
        QStringLiteral("Captures your screen periodically and makes it searchable with on-device OCR."));
    description->setObjectName(QStringLiteral("aboutDescription"));
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter);
    // At most 300 wide, narrower when the text is short; a wrapped label has
    // no width of its own to offer the layout.
    description->setFixedWidth(
        std::min(descriptionWidth, description->fontMetrics().horizontalAdvance(description->text()) + 1));
    // Centred in its row, the label gets the height of its size hint, which
    // a wrapped label guesses for a width of its own: every line must fit.
    description->setMinimumHeight(description->heightForWidth(description->width()));
    settingsstyle::makeSecondary(description);
    stack->addWidget(description, 0, Qt::AlignHCenter);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    stack->addWidget(divider);

    m_privacy->setObjectName(QStringLiteral("aboutPrivacy"));
    m_privacy->setWordWrap(true);
    m_privacy->setAlignment(Qt::AlignHCenter);
    settingsstyle::makeCaption(m_privacy);
    stack->addWidget(m_privacy);
    stack->addStretch();

    connect(m_changes, &SettingsChangeSignal::changed, this, &AboutTab::refresh);
    refresh();
}

QString AboutTab::versionLine(const QString& version) {
    return QStringLiteral("Version ") + (version.isEmpty() ? QStringLiteral("\u2014") : version);
}

QString AboutTab::privacyCaption(bool aiSummariesOn) {
    if (!aiSummariesOn)
        return QStringLiteral("All data is stored locally. Nothing is sent to the cloud.");
    return QStringLiteral(
        "Captures are stored locally. While AI summaries are on, the recognized text of each "
        "capture is sent to Anthropic's AI service for a summary.");
}

void AboutTab::refresh() {
    m_privacy->setText(privacyCaption(m_settings.claudeEnabled()));
}

} // namespace vantorel
