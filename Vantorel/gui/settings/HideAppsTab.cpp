/*
 * Shows the stored excluded identifiers as rows, each with a remove button, in a scroll area that
 * grows up to eight rows and then scrolls, above a field and button for adding one. add and remove
 * read the list stored at that moment, edit a copy and store it whole. refresh, run on each change
 * announcement, rebuilds every row and the tab order. Two identifiers count as one when they are
 * canonically equivalent.
 */
#include "Vantorel/gui/settings/HideAppsTab.h"

#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/qt/SettingsChangeSignal.h"
#include "VantorelShared/settings/AppSettings.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace vantorel {

namespace {

// Rows shown before the list scrolls: a long list must not push the add
// field, or the window, off the screen.
constexpr int visibleRows = 8;

// A scroll area as tall as its rows, up to `visibleRows` of them.
class RowList final : public QScrollArea {
public:
    RowList() {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The maximum vertical policy keeps the area no taller than sizeHint, so a short list
        // takes only its rows' height.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }

    // Up to eight rows, the height is the rows widget's own hint. Beyond that, only the first
    // eight rows and the seven gaps between them count; a negative spacing counts as 0. For
    // example, rows of 20 px with spacing 6 give 8×20 + 7×6 = 202 px, plus the scroll bar's width.
    QSize sizeHint() const override {
        const QWidget* rows = widget();
        if (rows == nullptr)
            return QScrollArea::sizeHint();
        const auto* layout = rows->layout();
        const int count = layout->count();
        int height = rows->sizeHint().height();
        if (count > visibleRows) {
            // The first rows whole; more are reached by scrolling.
            height = 0;
            for (int i = 0; i < visibleRows; ++i)
                height +=
                    layout->itemAt(i)->sizeHint().height() + (i > 0 ? std::max(0, layout->spacing()) : 0);
        }
        const int scrollBar = count > visibleRows ? verticalScrollBar()->sizeHint().width() : 0;
        return {rows->sizeHint().width() + scrollBar, height};
    }
    // Zero lets the surrounding layout squeeze the list when the window is small.
    QSize minimumSizeHint() const override { return {0, 0}; }
};

bool isTrimmed(QChar c) {
    // A tab or any Unicode space separator (category Zs, e.g. U+00A0); line feeds and other
    // controls are not trimmed.
    return c == QLatin1Char('\t') || u_charType(c.unicode()) == U_SPACE_SEPARATOR;
}

icu::UnicodeString decomposed(std::string_view text) {
    // On any ICU failure the undecomposed text is returned, so the comparison falls back to the
    // plain converted text.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (U_FAILURE(status))
        return unicode;
    icu::UnicodeString result = nfd->normalize(unicode, status);
    return U_FAILURE(status) ? unicode : result;
}

} // namespace

HideAppsTab::HideAppsTab(AppSettings& settings, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_changes(new SettingsChangeSignal(settings, this)),
      m_rows(new QVBoxLayout), m_newBundleID(new QLineEdit), m_add(new QPushButton(QStringLiteral("Add"))) {
    auto* form = new QVBoxLayout(this);
    auto* section = settingsstyle::addSection(form, QStringLiteral("Excluded Apps"));
    m_rows->setContentsMargins(0, 0, 0, 0);
    auto* rows = new QWidget;
    rows->setLayout(m_rows);
    m_list = new RowList;
    m_list->setObjectName(QStringLiteral("excludedApps"));
    m_list->setWidget(rows);
    // The rows sit on the section's own background.
    rows->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    section->addWidget(m_list);

    auto* addRow = new QHBoxLayout;
    m_newBundleID->setObjectName(QStringLiteral("newBundleID"));
    m_newBundleID->setPlaceholderText(QStringLiteral("com.example.App"));
    m_newBundleID->setAccessibleName(QStringLiteral("Application identifier to exclude"));
    m_add->setObjectName(QStringLiteral("addBundleID"));
    m_add->setAccessibleName(QStringLiteral("Add"));
    m_add->setAutoDefault(false);
    addRow->addWidget(m_newBundleID);
    addRow->addWidget(m_add);
    section->addLayout(addRow);
    form->addStretch();

    connect(m_newBundleID, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_add->setEnabled(!trimmedForAdding(text).isEmpty()); });
    connect(m_add, &QPushButton::clicked, this, &HideAppsTab::add);
    connect(m_changes, &SettingsChangeSignal::changed, this, &HideAppsTab::refresh);
    // Starts disabled because textChanged is not emitted for the initially empty field.
    m_add->setEnabled(false);
    refresh();
}

QString HideAppsTab::trimmedForAdding(const QString& text) {
    // Scans inward from both ends: "\tcom.a.B " yields "com.a.B", and an all-blank text yields an
    // empty string.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool HideAppsTab::sameIdentifier(std::string_view a, std::string_view b) {
    // Byte-equal texts match without ICU. Otherwise both are NFD-normalized, so "é" as one code
    // point equals "e" plus a combining acute, while "A" and "a" still differ.
    return a == b || decomposed(a) == decomposed(b);
}

void HideAppsTab::refresh() {
    for (QWidget* row : m_rowWidgets) {
        // A row's own remove button may be the caller: delete it later.
        row->setParent(nullptr);
        row->deleteLater();
    }
    m_rowWidgets.clear();

    const QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const std::string& identifier : m_settings.excludedBundleIDs()) {
        const QString text = QString::fromStdString(identifier);
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setFont(monospaced);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("removeBundleID"));
        remove->setIcon(QIcon(QStringLiteral(":/settings/remove.svg")));
        remove->setAutoRaise(true);
        remove->setToolTip(QStringLiteral("Remove"));
        remove->setAccessibleName(QStringLiteral("Remove ") + text);
        layout->addWidget(label);
        layout->addStretch();
        layout->addWidget(remove);
        // The identifier is captured by copy, so the slot does not depend on the list the loop
        // reads.
        connect(remove, &QToolButton::clicked, this, [this, identifier] { this->remove(identifier); });
        m_rows->addWidget(row);
        m_rowWidgets.push_back(row);
        // The filter scrolls the list to this button when it takes the keyboard focus.
        remove->installEventFilter(this);
    }
    // With no identifiers the scroll area is hidden rather than left as an empty gap.
    m_list->setVisible(!m_rowWidgets.empty());
    // The rows are built after the add field: the keyboard goes through
    // them in their order first, as they are drawn above it.
    QWidget* previous = m_newBundleID->previousInFocusChain();
    for (QWidget* row : m_rowWidgets) {
        // Each row holds exactly one QToolButton, its remove button.
        auto* remove = row->findChild<QToolButton*>();
        QWidget::setTabOrder(previous, remove);
        previous = remove;
    }
    QWidget::setTabOrder(previous, m_newBundleID);
    QWidget::setTabOrder(m_newBundleID, m_add);
    // The row count changed, so the layout must ask RowList::sizeHint again.
    m_list->updateGeometry();
}

// Installed only on remove buttons; the event is always passed on to the base class and never
// consumed here.
bool HideAppsTab::eventFilter(QObject* watched, QEvent* event) {
    // A remove button reached by the keyboard is scrolled into view.
    if (event->type() == QEvent::FocusIn)
        if (auto* button = qobject_cast<QWidget*>(watched))
            m_list->ensureWidgetVisible(button);
    return QWidget::eventFilter(watched, event);
}

void HideAppsTab::add() {
    const QString trimmed = trimmedForAdding(m_newBundleID->text());
    if (trimmed.isEmpty())
        return;
    const std::string identifier = trimmed.toStdString();
    // Starts from the list stored now, not the rows shown, so an entry written elsewhere in the
    // meantime is kept.
    auto list = m_settings.excludedBundleIDs();
    // An equivalent entry already present ends the add silently, and the field keeps its text.
    if (std::ranges::any_of(list,
                            [&](const std::string& entry) { return sameIdentifier(entry, identifier); }))
        return;
    list.push_back(identifier);
    m_settings.setExcludedBundleIDs(list);
    // The text stays for another try when the list could not be stored.
    if (!m_settings.lastStoreFailure())
        m_newBundleID->clear();
}

void HideAppsTab::remove(const std::string& identifier) {
    auto list = m_settings.excludedBundleIDs();
    // Every entry equivalent to the identifier is removed, so two stored spellings of it both
    // leave.
    std::erase_if(list, [&](const std::string& entry) { return sameIdentifier(entry, identifier); });
    m_settings.setExcludedBundleIDs(list);
}

} // namespace vantorel
