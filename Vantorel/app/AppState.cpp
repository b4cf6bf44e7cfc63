/*
 * Holds the app's shared state: settings, the capture store, the search query with its paged
 * results, the recent captures and the screen-permission flag. Each setter emits objectWillChange
 * before the change and a specific changed signal after it. search() loads a first page and keeps
 * its query and cursor for fetchMoreSearchResults(), which appends further pages. Store failures
 * thrown as std::exception end as empty lists or a dropped cursor, not as exceptions to the
 * caller.
 */
#include "Vantorel/app/AppState.h"

#include "Vantorel/app/LoginItem.h"
#include "VantorelShared/settings/AppSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>

namespace vantorel {

namespace {

// The fatal error report: one line on standard error naming where the app
// stopped and why, then the end of the process with status 1.
[[noreturn]] void fatalError(std::string_view description) {
    std::string line = "Vantorel/AppState: " + std::string(description);
    // A description over several lines would break the one-line report.
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::exit(EXIT_FAILURE);
}

} // namespace

AppState::AppState(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_loginItem(std::move(dependencies.loginItem)),
      m_screenPermission(std::move(dependencies.screenPermission)),
      m_openUrl(std::move(dependencies.openUrl)) {
    m_settings = dependencies.makeSettings();
    m_dataFolder = std::move(dependencies.dataFolder);
    // A folder that cannot be made shows up as a store that cannot be opened.
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, and the result is not read:
    // opening the store below is what decides.
    std::filesystem::create_directories(m_dataFolder, ignored);
    try {
        m_db = dependencies.openStore((m_dataFolder / "captures.sqlite").string());
    } catch (const std::exception&) {
        // When the file store cannot be opened, the opener is asked again with no path. Only if
        // that also throws does the process end, with the second error's message.
        try {
            m_db = dependencies.openStore(std::nullopt);
        } catch (const std::exception& error) {
            fatalError(error.what());
        }
    }
    // These steps run after m_db is set, because reloadRecentCaptures dereferences it.
    registerLoginItem();
    reloadRecentCaptures();
    readScreenPermission();
}

AppState::~AppState() = default;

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
    // Emitted before the assignment, so a listener of objectWillChange still reads the old query.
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
    // With no further page there is nothing left to fetch, so the remembered paged query is
    // dropped along with the cursor.
    if (!m_nextPage)
        m_pagedQuery.clear();
    emit searchResultsChanged();
}

void AppState::search() {
    const std::string query = m_searchQuery.toStdString();
    // An empty query never reaches the store; it clears the results and the cursor.
    if (query.empty()) {
        assignSearchResults({}, std::nullopt);
        return;
    }
    try {
        auto page = m_db->searchPage(query, std::nullopt, searchPageSize);
        // Stored only after the first page succeeds, so a failed search leaves no query to page
        // through.
        m_pagedQuery = query;
        assignSearchResults(std::move(page.captures), std::move(page.next));
    } catch (const std::exception&) {
        assignSearchResults({}, std::nullopt);
    }
}

bool AppState::canFetchMoreSearchResults() const {
    return m_nextPage.has_value();
}

void AppState::fetchMoreSearchResults() {
    if (!m_nextPage)
        return;
    SearchPage page;
    try {
        page = m_db->searchPage(m_pagedQuery, m_nextPage, searchPageSize);
    } catch (const std::exception&) {
        // A failed page keeps the rows already shown and drops the cursor, so
        // canFetchMoreSearchResults turns false and the view stops asking.
        m_nextPage.reset();
        return;
    }
    // Index of the first appended row. With 50 rows held and 50 more read, first is 50 and the new
    // rows are 50 to 99.
    const std::size_t first = m_searchResults.size();
    emit objectWillChange();
    m_searchResults.insert(m_searchResults.end(), std::make_move_iterator(page.captures.begin()),
                           std::make_move_iterator(page.captures.end()));
    m_nextPage = std::move(page.next);
    // Only the extension signal fires, not searchResultsChanged, so the list model can insert rows
    // instead of resetting.
    emit searchResultsExtended(first);
}

void AppState::reloadRecentCaptures() {
    std::vector<Capture> recent;
    try {
        recent = m_db->fetchRecent(recentLimit);
    } catch (const std::exception&) {
        // A failed read shows as an empty recent list.
        recent.clear();
    }
    setRecentCaptures(std::move(recent));
}

void AppState::reopenStoreIfReplaced() {
    try {
        // Failures are swallowed, and the current store stays in use.
        m_db->reopenIfReplaced();
    } catch (const std::exception&) {
    }
}

void AppState::readScreenPermission() {
    // A missing permission callback counts as not permitted. The setter emits even when the value
    // is unchanged.
    setHasScreenPermission(m_screenPermission && m_screenPermission());
}

void AppState::openPrivacySettings() {
    const QUrl link(QString::fromLatin1(privacySettingsLink), QUrl::StrictMode);
    if (link.isValid() && m_openUrl)
        m_openUrl(link);
}

void AppState::registerLoginItem() {
    if (!m_loginItem)
        return;
    try {
        // Only an item reported as not registered gets registered; any other status is left as it
        // is.
        if (m_loginItem->status() == LoginItemStatus::notRegistered)
            m_loginItem->registerItem();
    } catch (const std::exception&) {
        // The next start tries again while the item is still not registered.
    }
}

} // namespace vantorel
