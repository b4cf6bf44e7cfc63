#include "Vantorel/gui/settings/SettingsWindow.h"

#include "Vantorel/gui/Icons.h"
#include "Vantorel/gui/settings/AITab.h"
#include "Vantorel/gui/settings/AboutTab.h"
#include "Vantorel/gui/settings/AccessibleRoles.h"
#include "Vantorel/gui/settings/GeneralTab.h"
#include "Vantorel/gui/settings/HideAppsTab.h"
#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/gui/settings/StorageTab.h"
#include "Vantorel/gui/settings/TextSearchTab.h"
#include "Vantorel/qt/ImportJob.h"
#include "Vantorel/qt/SettingsChangeSignal.h"
#include "Vantorel/state/AppState.h"
#include "VantorelShared/settings/AppSettings.h"

#include <QApplication>
#include <QEvent>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace vantorel {

namespace {

// The desktop's style, with the room beside a tab's label narrowed.
class CompactTabStyle final : public QProxyStyle {
public:
    CompactTabStyle() : QProxyStyle(QApplication::style()->name()) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? std::max(base / 2, base - 8) : base;
    }
};

// A tab widget as tall as the page it shows, where Qt's is as tall as its
// tallest page. As wide as its widest page still, so that no page is cut
// when it comes on screen.
class PageFittingTabs final : public QTabWidget {
public:
    PageFittingTabs() { setTabBar(new SettingsTabBar); }

    QSize sizeHint() const override { return fitted(QTabWidget::sizeHint()); }
    QSize minimumSizeHint() const override { return fitted(QTabWidget::minimumSizeHint()); }
    bool hasHeightForWidth() const override { return false; }

private:
    QSize fitted(QSize size) const {
        const QWidget* page = currentWidget();
        if (page == nullptr)
            return size;
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        option.state = QStyle::State_None;
        const QSize frame = style()->sizeFromContents(QStyle::CT_TabWidget, &option, QSize(0, 0), this);
        const int pageWidth = std::max(0, width() - frame.width());
        const int pageHeight =
            page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height();
        const int barHeight = tabBar()->isVisible() || !tabBarAutoHide() ? tabBar()->sizeHint().height() : 0;
        size.setHeight(frame.height() + barHeight + std::max(pageHeight, page->minimumSizeHint().height()));
        return size;
    }
};

} // namespace

SettingsWindow::SettingsWindow(AppState& appState, DisplayListing& displays, QWidget* parent)
    : QWidget(parent, Qt::Window), m_tabs((installAccessibleRoles(), new PageFittingTabs)) {
    // The state owns the store for the life of the process and the window
    // goes first, waiting for a running import: the job may borrow it.
    std::shared_ptr<DatabaseManaging> store(&appState.db(), [](DatabaseManaging*) {});
    m_ownJob =
        std::make_unique<ImportJob>(std::move(store), [&appState] { appState.reloadRecentCaptures(); });
    addTabs(appState.settings(), appState.db(), appState.dataFolder(), displays, *m_ownJob);
}

SettingsWindow::SettingsWindow(AppSettings& settings, DatabaseManaging& db,
                               const std::filesystem::path& dataFolder, DisplayListing& displays,
                               ImportJob& job, QWidget* parent)
    : QWidget(parent, Qt::Window), m_tabs((installAccessibleRoles(), new PageFittingTabs)) {
    addTabs(settings, db, dataFolder, displays, job);
}

// The job (when the window has its own) ends before the tabs that show it.
SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::addTabs(AppSettings& settings, DatabaseManaging& db,
                             const std::filesystem::path& dataFolder, DisplayListing& displays,
                             ImportJob& job) {
    setWindowTitle(QStringLiteral("Vantorel Settings"));
    setObjectName(QStringLiteral("settingsWindow"));

    using settingsstyle::themedIcon;
    m_tabs->setObjectName(QStringLiteral("settingsTabs"));
    m_tabs->setAccessibleName(QStringLiteral("Settings"));
    m_tabs->addTab(new GeneralTab(settings, displays), themedIcon("preferences-system", "general.svg"),
                   QStringLiteral("General"));
    m_tabs->addTab(new TextSearchTab(settings), themedIcon("edit-find", "search.svg"),
                   QStringLiteral("Search"));
    m_tabs->addTab(new HideAppsTab(settings), themedIcon("view-hidden", "privacy.svg"),
                   QStringLiteral("Privacy"));
    m_tabs->addTab(new StorageTab(settings, db, dataFolder, job), themedIcon("drive-harddisk", "storage.svg"),
                   QStringLiteral("Storage"));
    m_tabs->addTab(new AITab(settings), icons::sparkles(), QStringLiteral("AI"));
    m_tabs->addTab(new AboutTab(settings, QStringLiteral(VANTOREL_VERSION)),
                   themedIcon("help-about", "about.svg"), QStringLiteral("About"));
    // Six labelled tabs with icons fill 480 only with a little less room
    // around each label than styles give by default; scroll arrows would hide
    // the last one. With a larger font the window grows wider instead.
    auto* compact = new CompactTabStyle;
    compact->setParent(m_tabs->tabBar());
    m_tabs->tabBar()->setStyle(compact);
    m_tabs->tabBar()->setUsesScrollButtons(false);
    m_tabs->tabBar()->setElideMode(Qt::ElideNone);
    m_tabs->setFixedWidth(std::max(contentWidth, m_tabs->minimumSizeHint().width()));

    m_storeFailure = new AnnouncedLine;
    m_storeFailure->setObjectName(QStringLiteral("storeFailure"));
    m_storeFailure->setFixedWidth(m_tabs->width());
    m_storeFailure->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    // The window takes the size of what it shows (see fitCurrentTab) and
    // cannot be resized.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(m_tabs);
    layout->addWidget(m_storeFailure);

    auto* changes = new SettingsChangeSignal(settings, this);
    connect(changes, &SettingsChangeSignal::changed, this, [this, &settings] {
        // Every control shows the stored value again; this line says why it
        // is not the one just chosen.
        if (const auto failure = settings.lastStoreFailure())
            m_storeFailure->announce(storeFailureText(*failure));
        else
            m_storeFailure->hide();
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, &SettingsWindow::fitCurrentTab);
    fitCurrentTab();
}

QString SettingsWindow::storeFailureText(const std::string& reason) {
    return settingsstyle::withReason(QStringLiteral("The setting was not saved."), reason);
}

bool SettingsWindow::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A page that grows or shrinks (rows added, a section shown) asks for a
    // new layout: the window follows it.
    if (event->type() == QEvent::LayoutRequest)
        fitCurrentTab();
    return handled;
}

void SettingsWindow::showOrRaise() {
    if (!isVisible()) {
        m_tabs->setCurrentIndex(0);
        show();
    }
    raise();
    activateWindow();
}

void SettingsWindow::fitCurrentTab() {
    m_tabs->updateGeometry();
    QSize size = layout()->sizeHint();
    // Never taller than the screen leaves room for (the title bar counted);
    // what does not fit is cut at the bottom rather than off-screen.
    if (const QScreen* shown = screen()) {
        const int frame = isVisible() ? frameGeometry().height() - geometry().height() : 0;
        size.setHeight(std::min(size.height(), shown->availableGeometry().height() - frame));
    }
    if (size != this->size() || minimumSize() != maximumSize())
        setFixedSize(size);
}

} // namespace vantorel
