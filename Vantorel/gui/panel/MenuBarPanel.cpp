/*
 * Builds the frameless tool window the tray icon opens: a permission banner, a search field, a
 * stack of capture list and empty state, and a footer with Settings and Quit. Typing stores the
 * query in AppState and runs a search. The CaptureListModel follows AppState's signals, and the
 * panel swaps between list and empty state on each reset or insertion. Each showing re-reads
 * permission, reopens a replaced store and reloads recent captures, then runs a one-second clock
 * that repaints relative times. Losing activation hides the panel and stamps the moment, so the
 * tray click that caused it does not reopen it at once.
 */
#include "Vantorel/gui/panel/MenuBarPanel.h"

#include "Vantorel/gui/Icons.h"
#include "Vantorel/gui/panel/CaptureListModel.h"
#include "Vantorel/gui/panel/CaptureRowDelegate.h"
#include "Vantorel/gui/panel/Thumbnails.h"
#include "Vantorel/platform/dbus/FileManagerReveal.h"
#include "Vantorel/state/AppState.h"
#include "VantorelShared/store/ImagePath.h"

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace vantorel {

namespace {

// A toggle within this many milliseconds of a focus-loss close is ignored (see closedMomentsAgo).
constexpr int closeGraceMs = 400;
// Pixels left between the tray icon's rectangle and the panel's edge.
constexpr int gapToIcon = 4;

// The parent owns the returned line. Its colour is the window text at 0.15 alpha, so it stays
// faint on both light and dark palettes.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.15);
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    return line;
}

QColor secondaryColour(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

// Sizes never fall below 7 points: a 9-point base with delta -2 gives 7, and so does an 8-point
// base.
QFont scaledFont(const QFont& base, qreal delta, bool bold = false) {
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() + delta));
    font.setBold(bold);
    return font;
}

// A rounded field background in the control background colour, as the
// search bar has.
class RoundedBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The fill and the faint rim share one path, so the rim follows the rounded corners exactly.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, palette().color(QPalette::Base));
        QColor rim = palette().color(QPalette::WindowText);
        rim.setAlphaF(0.12);
        painter.setPen(rim);
        painter.drawPath(path);
    }
};

// The list's rows sit 8 in from its edges: 6 of margin around the viewport
// and 2 of item spacing, which also leaves 4 between rows.
//
// Return, Enter and Space open the current row as a click does. The view
// never selects by itself: the only selection is the one an assistive
// technology makes with a row's action, which opens that row too.
class PaddedListView final : public QListView {
public:
    explicit PaddedListView(QWidget* parent) : QListView(parent) {
        setViewportMargins(6, 6, 6, 6);
        setSpacing(2);
    }

    // Set by the panel. While it is empty, the open keys are swallowed and do nothing.
    std::function<void(const QModelIndex&)> open;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (currentIndex().isValid() && open)
                open(currentIndex());
            // The keys are accepted even when nothing opens, so they never reach the base view or
            // the panel.
            event->accept();
            return;
        default:
            QListView::keyPressEvent(event);
        }
    }

    void focusInEvent(QFocusEvent* event) override {
        // Tabbing into the list lands on a row that Return can open.
        if (!currentIndex().isValid() && model() != nullptr && model()->rowCount() > 0)
            selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
        QListView::focusInEvent(event);
    }

    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex&, const QEvent*) const override {
        // Clicks and keys never select anything; only a selection set from outside the view, such
        // as an assistive technology's, reaches the selection model.
        return QItemSelectionModel::NoUpdate;
    }
};

// A flat text button: the footer's plain buttons and the clear button.
QPushButton* plainButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text);
    return button;
}

} // namespace

MenuBarPanel::MenuBarPanel(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_state(state) {
    setObjectName(QStringLiteral("menuBarPanel"));
    setWindowTitle(QStringLiteral("Vantorel"));
    setAccessibleName(QStringLiteral("Vantorel"));
    setFixedSize(panelSize);
    setAutoFillBackground(true);

    // The model and the thumbnail cache are made before makeList, whose view and delegate use
    // both.
    m_model = new CaptureListModel(m_state, this);
    m_thumbnails = new Thumbnails(m_state.dataFolder(), 200, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // From top to bottom: banner, its divider, search bar, divider, list (the only stretching
    // part), divider, footer.
    m_banner = makeBanner();
    layout->addWidget(m_banner);
    m_bannerDivider = divider(this);
    layout->addWidget(m_bannerDivider);
    auto* searchArea = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchArea);
    searchLayout->setContentsMargins(8, 8, 8, 8);
    searchLayout->addWidget(makeSearchBar());
    layout->addWidget(searchArea);
    layout->addWidget(divider(this));
    layout->addWidget(makeList(), 1);
    layout->addWidget(divider(this));
    layout->addWidget(makeFooter());

    // The banner and its divider show together, only while permission is missing.
    const auto showBanner = [this] {
        m_banner->setVisible(!m_state.hasScreenPermission());
        m_bannerDivider->setVisible(!m_state.hasScreenPermission());
    };
    connect(&m_state, &AppState::hasScreenPermissionChanged, this, showBanner);
    showBanner();
    connect(&m_state, &AppState::searchQueryChanged, this, &MenuBarPanel::showQueryFromState);
    showQueryFromState();
    // Two slots on modelReset run in connection order: first the swap between list and empty
    // state, then the scroll back to the top.
    connect(m_model, &QAbstractItemModel::modelReset, this, &MenuBarPanel::showListOrEmptyState);
    // Every new result set starts at its top, with no thumbnail still being
    // made for the rows it replaced.
    connect(m_model, &QAbstractItemModel::modelReset, this, &MenuBarPanel::showFromTheTop);
    // Pages appended by fetchMore arrive as inserted rows, not as a reset.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &MenuBarPanel::showListOrEmptyState);
    showListOrEmptyState();

    m_clock.setInterval(1000);
    // Repaints only the viewport, so relative times such as "42 sec ago" advance while the panel
    // is open; the clock is started and stopped in showEvent and hideEvent.
    connect(&m_clock, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));
}

MenuBarPanel::~MenuBarPanel() = default;

QWidget* MenuBarPanel::makeBanner() {
    auto* banner = new QWidget(this);
    banner->setObjectName(QStringLiteral("permissionBanner"));
    banner->setAutoFillBackground(true);
    QPalette palette = banner->palette();
    // Orange at 0.1 over the window colour.
    QColor orange(0xff, 0x95, 0x00);
    const QColor window = palette.color(QPalette::Window);
    // Each channel is 0.9 of the window colour plus 0.1 of orange. A white window gives red 1.0,
    // green 0.9 + 0.1 × 149/255 ≈ 0.958, and blue 0.9.
    palette.setColor(QPalette::Window, QColor::fromRgbF(window.redF() * 0.9 + orange.redF() * 0.1,
                                                        window.greenF() * 0.9 + orange.greenF() * 0.1,
                                                        window.blueF() * 0.9 + orange.blueF() * 0.1));
    banner->setPalette(palette);

    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto* shield = new QLabel(banner);
    shield->setPixmap(icons::warningShield().pixmap(QSize(18, 18), devicePixelRatioF()));
    row->addWidget(shield, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Screen Recording permission required"), banner);
    title->setFont(scaledFont(font(), -1, true));
    // Where no settings program can be opened, the text says what to do.
    const bool canOpen = m_state.canOpenPrivacySettings();
    auto* detail =
        new QLabel(canOpen ? QStringLiteral("Captures will not run until granted.")
                           : QStringLiteral("Captures will not run until granted. Allow screenshots "
                                            "for Vantorel in your desktop's settings."),
                   banner);
    detail->setObjectName(QStringLiteral("permissionDetail"));
    detail->setWordWrap(!canOpen);
    detail->setFont(scaledFont(font(), -2));
    QPalette detailPalette = detail->palette();
    detailPalette.setColor(QPalette::WindowText, secondaryColour(detailPalette));
    detail->setPalette(detailPalette);
    texts->addWidget(title);
    texts->addWidget(detail);
    // Without the button, the text column takes the spare width so that the longer text can wrap.
    row->addLayout(texts, canOpen ? 0 : 1);
    if (canOpen)
        row->addStretch(1);

    auto* open = new QPushButton(QStringLiteral("Open Settings"), banner);
    open->setObjectName(QStringLiteral("openPrivacySettingsButton"));
    open->setAccessibleName(open->text());
    open->setFont(scaledFont(font(), -1));
    open->setCursor(Qt::PointingHandCursor);
    // Filled with the accent colour, as a prominent button is.
    QPalette buttonPalette = open->palette();
    buttonPalette.setColor(QPalette::Button, buttonPalette.color(QPalette::Highlight));
    buttonPalette.setColor(QPalette::ButtonText, buttonPalette.color(QPalette::HighlightedText));
    open->setPalette(buttonPalette);
    open->setStyleSheet(
        QStringLiteral("QPushButton { background: palette(highlight); color: palette(highlighted-text);"
                       " border: none; border-radius: 5px; padding: 3px 10px; }"
                       "QPushButton:pressed { background: palette(dark); }"));
    // The click goes straight to AppState, which opens the link only when it parses and an opener
    // exists.
    connect(open, &QPushButton::clicked, &m_state, &AppState::openPrivacySettings);
    row->addWidget(open, 0, Qt::AlignVCenter);
    open->setVisible(canOpen);
    return banner;
}

QWidget* MenuBarPanel::makeSearchBar() {
    auto* bar = new RoundedBackground(this);
    bar->setObjectName(QStringLiteral("searchBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 6, 6, 6);
    auto* glass = new QLabel(bar);
    glass->setPixmap(icons::magnifyingGlass().pixmap(QSize(16, 16), devicePixelRatioF()));
    row->addWidget(glass);

    m_field = new QLineEdit(bar);
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setAccessibleName(QStringLiteral("Search"));
    m_field->setPlaceholderText(QStringLiteral("Search captured text..."));
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette fieldPalette = m_field->palette();
    // A transparent base lets the RoundedBackground behind the field show through.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    m_field->setPalette(fieldPalette);
    row->addWidget(m_field, 1);

    m_clear = new QToolButton(bar);
    m_clear->setObjectName(QStringLiteral("clearButton"));
    m_clear->setAccessibleName(QStringLiteral("Clear"));
    m_clear->setIcon(icons::clearField());
    m_clear->setIconSize(QSize(14, 14));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::ArrowCursor);
    // TabFocus keeps a click from taking the focus out of the field.
    m_clear->setFocusPolicy(Qt::TabFocus);
    row->addWidget(m_clear);

    // Every change of the text, typed, deleted, pasted or cleared, is stored
    // and runs one search of the whole text; Return runs it again.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Set while showQueryFromState writes the stored query, so that programmatic text does not
        // store and search again.
        if (m_showingQuery)
            return;
        m_state.setSearchQuery(text);
        m_state.search();
    });
    // Return searches again with the stored query, without storing anything new.
    connect(m_field, &QLineEdit::returnPressed, &m_state, &AppState::search);
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Clearing emits textChanged with an empty text, which stores the empty query. The search
        // that follows then clears the results.
        m_field->clear();
        // The button hides with the text: the focus goes back to the field.
        m_field->setFocus(Qt::OtherFocusReason);
    });
    return bar;
}

QWidget* MenuBarPanel::makeList() {
    m_listOrEmpty = new QStackedWidget(this);

    m_list = new PaddedListView(m_listOrEmpty);
    m_list->setObjectName(QStringLiteral("captureList"));
    m_list->setAccessibleName(QStringLiteral("Captures"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CaptureRowDelegate(*m_model, *m_thumbnails, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // Every row's size hint is the same, which lets the view skip measuring each row.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QListView::clicked, this, &MenuBarPanel::openRow);
    // m_list was made as a PaddedListView just above, and this callback serves the Return, Enter
    // and Space keys.
    static_cast<PaddedListView*>(m_list)->open = [this](const QModelIndex& index) { openRow(index); };
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // A deselection arrives with an empty selected set and opens nothing.
                if (selected.isEmpty())
                    return;
                const QModelIndex row = selected.indexes().constFirst();
                // Cleared after the selection model has finished announcing.
                QMetaObject::invokeMethod(m_list->selectionModel(), &QItemSelectionModel::clearSelection,
                                          Qt::QueuedConnection);
                openRow(row);
            });
    // A finished thumbnail repaints the viewport, and the delegate then finds the image in the
    // cache.
    connect(m_thumbnails, &Thumbnails::ready, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Rows scrolled away need no thumbnail; the ones in view ask again.
        m_thumbnails->dropRequests();
        m_list->viewport()->update();
    });
    m_listOrEmpty->addWidget(m_list);

    m_emptyState = new QWidget(m_listOrEmpty);
    m_emptyState->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(m_emptyState);
    column->setSpacing(8);
    column->addStretch(1);
    auto* picture = new QLabel(m_emptyState);
    picture->setPixmap(icons::appIcon().pixmap(QSize(32, 32), devicePixelRatioF()));
    picture->setAlignment(Qt::AlignHCenter);
    auto* message = new QLabel(QStringLiteral("No captures yet"), m_emptyState);
    message->setAlignment(Qt::AlignHCenter);
    QPalette messagePalette = message->palette();
    messagePalette.setColor(QPalette::WindowText, secondaryColour(messagePalette));
    message->setPalette(messagePalette);
    column->addWidget(picture);
    column->addWidget(message);
    column->addStretch(1);
    m_listOrEmpty->addWidget(m_emptyState);
    return m_listOrEmpty;
}

QWidget* MenuBarPanel::makeFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 6, 12, 6);
    auto* settings = plainButton(QStringLiteral("Settings"), footer);
    settings->setObjectName(QStringLiteral("settingsButton"));
    auto* quit = plainButton(QStringLiteral("Quit"), footer);
    quit->setObjectName(QStringLiteral("quitButton"));
    row->addWidget(settings);
    row->addStretch(1);
    row->addWidget(quit);
    connect(settings, &QPushButton::clicked, this, &MenuBarPanel::settingsRequested);
    connect(quit, &QPushButton::clicked, this, &MenuBarPanel::quitRequested);
    return footer;
}

void MenuBarPanel::showQueryFromState() {
    const QString query = m_state.searchQuery();
    if (m_field->text() != query) {
        // Showing the stored query is no edit of it: no search runs.
        m_showingQuery = true;
        m_field->setText(query);
        m_showingQuery = false;
    }
    m_clear->setVisible(!query.isEmpty());
}

void MenuBarPanel::showListOrEmptyState() {
    // Zero rows, whether an empty recent list or a search without matches, shows the same "No
    // captures yet" state.
    m_listOrEmpty->setCurrentWidget(m_model->rowCount() == 0 ? m_emptyState : m_list);
}

void MenuBarPanel::showFromTheTop() {
    m_thumbnails->dropRequests();
    // With no current index, the next focusInEvent makes row 0 current again.
    m_list->setCurrentIndex(QModelIndex());
    m_list->scrollToTop();
}

void MenuBarPanel::openRow(const QModelIndex& index) {
    // A null capture, for a row out of range, opens nothing. Otherwise the stored image path is
    // resolved against the data folder.
    if (const Capture* capture = m_model->capture(index.row()))
        revealInFileManager(resolveImagePath(m_state.dataFolder(), capture->imagePath));
}

void MenuBarPanel::showBeside(const QRect& anchor) {
    // An empty anchor, as a tray with no geometry gives, falls back to a 1×1 rectangle at the
    // cursor.
    const QRect at = anchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : anchor;
    QScreen* screen = QGuiApplication::screenAt(at.center());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    // With no screen at all, the area is just the panel's own size at the origin, so the clamps
    // below pin the panel there.
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(0, 0), panelSize);
    // An anchor in the upper half of the screen puts the panel below it. On a 0–1079 high area, an
    // icon centred at y 10 gives y = its bottom + 1 + 4.
    const bool below = at.center().y() < area.center().y();
    int x = at.center().x() - panelSize.width() / 2;
    int y = below ? at.bottom() + 1 + gapToIcon : at.top() - gapToIcon - panelSize.height();
    // The std::max keeps the upper bound from falling below the lower one when the area is
    // narrower or shorter than the panel, as std::clamp requires.
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - panelSize.width()));
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - panelSize.height()));
    move(x, y);
    show();
    raise();
    activateWindow();
    // Focus goes to the field, so typing right after the click searches.
    m_field->setFocus(Qt::PopupFocusReason);
}

bool MenuBarPanel::closedMomentsAgo() const {
    // The timer is invalid until the first focus-loss close, so before that this is false.
    return m_sinceFocusClose.isValid() && m_sinceFocusClose.elapsed() < closeGraceMs;
}

void MenuBarPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing reads the permission and the recent list again, from the
    // store now at the store's path; the query and its results stay as they
    // were.
    m_state.readScreenPermission();
    m_state.reopenStoreIfReplaced();
    m_state.reloadRecentCaptures();
    showFromTheTop();
    m_clock.start();
}

void MenuBarPanel::hideEvent(QHideEvent* event) {
    // Stopped on hide, so no timer ticks while the panel is out of sight.
    m_clock.stop();
    QWidget::hideEvent(event);
}

void MenuBarPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MenuBarPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Activation lost while visible hides the panel and starts the grace timer. The tray click
    // that took the focus then finds closedMomentsAgo true and does not reopen the panel.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        hide();
        m_sinceFocusClose.start();
    }
}

} // namespace vantorel
