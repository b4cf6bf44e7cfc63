#include "Vantorel/gui/settings/SettingsWindow.h"

#include "Vantorel/app/AppState.h"
#include "Vantorel/gui/Icons.h"
#include "Vantorel/gui/settings/AITab.h"
#include "Vantorel/gui/settings/AboutTab.h"
#include "Vantorel/gui/settings/GeneralTab.h"
#include "Vantorel/gui/settings/HideAppsTab.h"
#include "Vantorel/gui/settings/SettingsStyle.h"
#include "Vantorel/gui/settings/StorageTab.h"
#include "Vantorel/gui/settings/TextSearchTab.h"
#include "Vantorel/qt/ImportJob.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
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

} // namespace

SettingsWindow::SettingsWindow(AppState& appState, DisplayListing& displays, QWidget* parent)
    : QWidget(parent, Qt::Window), m_tabs(new QTabWidget) {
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
    : QWidget(parent, Qt::Window), m_tabs(new QTabWidget) {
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
    m_tabs->setFixedWidth(contentWidth);
    // Six labelled tabs with icons fill 480 only with a little less room
    // around each label than styles give by default; scroll arrows would hide
    // the last one.
    auto* compact = new CompactTabStyle;
    compact->setParent(m_tabs->tabBar());
    m_tabs->tabBar()->setStyle(compact);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    // The window takes the size of what it shows and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_tabs);

    connect(m_tabs, &QTabWidget::currentChanged, this, &SettingsWindow::fitCurrentTab);
    fitCurrentTab();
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
    // A tab widget is as tall as its tallest page; ignoring the hidden pages'
    // sizes lets the window follow the page shown.
    for (int i = 0; i < m_tabs->count(); ++i) {
        const auto policy = i == m_tabs->currentIndex() ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        m_tabs->widget(i)->setSizePolicy(policy, policy);
    }
    m_tabs->updateGeometry();
    adjustSize();
}

} // namespace vantorel
