/*
 * Builds the app state from the handed-in dependencies, then serves the panel: setters announce
 * and assign fields, search and fetchMoreSearchResults read pages through readPage, and the
 * privacy helpers pick a desktop settings program. readPage runs the store query on a one-thread
 * pool and queues the page back to the GUI thread. A shared generation counter, raised by every
 * search and by the destructor, lets both the worker and the queued callback drop work for a
 * superseded query. m_pagedQuery and m_nextPage carry a search's paging state from one page to the
 * next.
 */
#include "Vantorel/state/AppState.h"

#include "Vantorel/state/LoginItem.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/system/FatalError.h"

#include <QPointer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>

namespace vantorel {

AppState::AppState(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_loginItem(std::move(dependencies.loginItem)),
      m_screenPermission(std::move(dependencies.screenPermission)),
      m_startProgram(std::move(dependencies.startProgram)),
      m_currentDesktop(std::move(dependencies.currentDesktop)),
      m_isInstalled(std::move(dependencies.isInstalled)),
      m_searchGeneration(std::make_shared<std::atomic<std::uint64_t>>(0)),
      m_searchPool(std::make_unique<QThreadPool>()) {
    // Searches run one at a time: a newer one waits for the running one,
    // and one that is stale by the time its turn comes does not run.
    m_searchPool->setMaxThreadCount(1);
    // Settings come first, then the store in the data folder; the login item, the recent list and
    // the permission read run only once m_db is set.
    m_settings = dependencies.makeSettings();
    m_dataFolder = std::move(dependencies.dataFolder);
    // A folder that cannot be made shows up as a store that cannot be opened.
    std::error_code ignored;
    std::filesystem::create_directories(m_dataFolder, ignored);
    try {
        // Any std::exception from the file store falls back to the in-memory store; only when that
        // also throws does fatalError end start-up.
        m_db = dependencies.openStore((m_dataFolder / "captures.sqlite").string());
    } catch (const std::exception&) {
        try {
            m_db = dependencies.openStore(std::nullopt);
        } catch (const std::exception& error) {
            fatalError(error.what());
        }
    }
    registerLoginItem();
    reloadRecentCaptures();
    readScreenPermission();
}

AppState::~AppState() {
    // Raised before the pool is destroyed, which waits for its tasks: a search still waiting in
    // the pool then sees a stale generation and skips the store read.
    ++*m_searchGeneration;
    m_searchPool.reset();
}

AppSettings& AppState::settings() const {
    return *m_settings;
}

DatabaseManaging& AppState::db() const {
    return *m_db;
}

const std::filesystem::path& AppState::dataFolder() const {
    return m_dataFolder;
}

QString AppState::searchQuery() const {
    return m_searchQuery;
}

void AppState::setSearchQuery(QString query) {
    emit objectWillChange();
    m_searchQuery = std::move(query);
    emit searchQueryChanged();
}

const std::vector<Capture>& AppState::searchResults() const {
    return m_searchResults;
}

void AppState::setSearchResults(std::vector<Capture> results) {
    assignSearchResults(std::move(results), std::nullopt);
}

const std::vector<Capture>& AppState::recentCaptures() const {
    return m_recentCaptures;
}

void AppState::setRecentCaptures(std::vector<Capture> captures) {
    emit objectWillChange();
    m_recentCaptures = std::move(captures);
    emit recentCapturesChanged();
}

bool AppState::hasScreenPermission() const {
    return m_hasScreenPermission;
}

void AppState::setHasScreenPermission(bool permitted) {
    emit objectWillChange();
    m_hasScreenPermission = permitted;
    emit hasScreenPermissionChanged();
}

void AppState::assignSearchResults(std::vector<Capture> results, std::optional<SearchCursor> next) {
    emit objectWillChange();
    m_searchResults = std::move(results);
    m_nextPage = std::move(next);
    // Copied before a last page clears m_pagedQuery, so resultsQuery keeps naming the shown query;
    // after an empty search or setSearchResults it is whatever m_pagedQuery holds then.
    m_resultsQuery = QString::fromStdString(m_pagedQuery);
    if (!m_nextPage)
        m_pagedQuery.clear();
    emit searchResultsChanged();
}

void AppState::search() {
    // Raised first so that any search or next page still in flight is dropped, also when the query
    // is empty and the results are cleared at once.
    ++*m_searchGeneration;
    const std::string query = m_searchQuery.toStdString();
    if (query.empty()) {
        m_pagedQuery.clear();
        assignSearchResults({}, std::nullopt);
        return;
    }
    // The query is captured by value: m_searchQuery may change before the page arrives, and paging
    // must follow the query that was read.
    readPage(query, std::nullopt, [this, query](std::optional<SearchPage> page) {
        // Set before assignSearchResults, which clears it again when the page has no cursor: a
        // first page of 100 rows with a cursor keeps the query for paging, one of 40 rows without
        // does not.
        m_pagedQuery = query;
        if (page)
            assignSearchResults(std::move(page->captures), std::move(page->next));
        else
            assignSearchResults({}, std::nullopt);
    });
}

bool AppState::canFetchMoreSearchResults() const {
    return m_nextPage.has_value();
}

void AppState::fetchMoreSearchResults() {
    // The view asks again as it scrolls: one page at a time.
    if (!m_nextPage || m_fetchingMore)
        return;
    m_fetchingMore = true;
    // Pages m_pagedQuery rather than the text typed now, and shares its search's generation, so a
    // search started meanwhile drops this page.
    readPage(m_pagedQuery, m_nextPage, [this](std::optional<SearchPage> page) {
        m_fetchingMore = false;
        if (!page) {
            m_nextPage.reset();
            return;
        }
        // Index of the first new row: with 100 rows held and a page of 100, first is 100 and rows
        // 100 to 199 are new.
        const std::size_t first = m_searchResults.size();
        emit objectWillChange();
        m_searchResults.insert(m_searchResults.end(), std::make_move_iterator(page->captures.begin()),
                               std::make_move_iterator(page->captures.end()));
        m_nextPage = std::move(page->next);
        emit searchResultsExtended(first);
    });
}

void AppState::readPage(std::string query, std::optional<SearchCursor> after,
                        std::function<void(std::optional<SearchPage>)> arrived) {
    // Snapshot taken on the GUI thread; the worker compares it with the counter through its own
    // shared_ptr, the callback through self.
    const std::uint64_t generation = m_searchGeneration->load();
    // Decremented only in the queued callback, so searching() stays true until the page reaches
    // this thread, stale or not.
    ++m_searchesInFlight;
    const QPointer<AppState> self(this);
    m_searchPool->start([self, db = m_db, query = std::move(query), after = std::move(after), generation,
                         latest = m_searchGeneration, arrived = std::move(arrived)]() mutable {
        std::optional<SearchPage> page;
        // A page no one will see is not read.
        if (latest->load() == generation) {
            try {
                page = db->searchPage(query, after, searchPageSize);
            } catch (const std::exception&) {
                page.reset();
            }
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, page = std::move(page), arrived = std::move(arrived)]() mutable {
                if (!self)
                    return;
                --self->m_searchesInFlight;
                // A stale page is dropped, but m_fetchingMore is cleared so the next scroll can
                // ask again for the newer search.
                if (generation != self->m_searchGeneration->load()) {
                    self->m_fetchingMore = false;
                    return;
                }
                arrived(std::move(page));
            },
            Qt::QueuedConnection);
    });
}

void AppState::reloadRecentCaptures() {
    std::vector<Capture> recent;
    try {
        recent = m_db->fetchRecent(recentLimit);
    } catch (const std::exception&) {
        recent.clear();
    }
    setRecentCaptures(std::move(recent));
}

void AppState::reopenStoreIfReplaced() {
    try {
        m_db->reopenIfReplaced();
    } catch (const std::exception&) {
    }
}

void AppState::readScreenPermission() {
    setHasScreenPermission(m_screenPermission && m_screenPermission());
}

std::vector<AppState::SettingsProgram> AppState::privacySettingsPrograms() const {
    std::vector<SettingsProgram> programs;
    // XDG_CURRENT_DESKTOP may list several names: "ubuntu:GNOME" becomes ubuntu and gnome, so
    // gnome-control-center privacy comes before the fallback list.
    const QStringList desktops = m_currentDesktop.toLower().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const auto runs = [&](const char* name) { return desktops.contains(QLatin1String(name)); };
    // Where each desktop lets the user grant screen sharing and screenshots.
    if (runs("gnome") || runs("ubuntu") || runs("unity"))
        programs.push_back({QStringLiteral("gnome-control-center"), {QStringLiteral("privacy")}});
    if (runs("kde")) {
        programs.push_back({QStringLiteral("systemsettings"), {QStringLiteral("kcm_app-permissions")}});
        programs.push_back({QStringLiteral("systemsettings5"), {}});
    }
    // Else the settings program of whichever desktop is installed.
    for (const char* program :
         {"gnome-control-center", "systemsettings", "xfce4-settings-manager", "cinnamon-settings",
          "mate-control-center", "lxqt-config", "budgie-control-center"})
        programs.push_back({QString::fromLatin1(program), {}});
    return programs;
}

bool AppState::canOpenPrivacySettings() const {
    if (!m_startProgram || !m_isInstalled)
        return false;
    const auto programs = privacySettingsPrograms();
    return std::any_of(programs.begin(), programs.end(),
                       [&](const SettingsProgram& candidate) { return m_isInstalled(candidate.program); });
}

bool AppState::openPrivacySettings() {
    if (!m_startProgram || !m_isInstalled)
        return false;
    // Candidates in order: one installed that fails to start falls through to the next, so on KDE
    // systemsettings5 follows systemsettings.
    for (const auto& candidate : privacySettingsPrograms())
        if (m_isInstalled(candidate.program) && m_startProgram(candidate.program, candidate.arguments))
            return true;
    return false;
}

void AppState::registerLoginItem() {
    if (!m_loginItem)
        return;
    try {
        // Only notRegistered leads to registration: an entry the user hid (requiresApproval) or a
        // missing service program is left as it is.
        if (m_loginItem->status() == LoginItemStatus::notRegistered)
            m_loginItem->registerItem();
    } catch (const std::exception&) {
        // The next start tries again while the item is still not registered.
    }
}

} // namespace vantorel
