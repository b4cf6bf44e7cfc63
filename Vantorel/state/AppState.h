#pragma once

// The tray app's one shared state and its composition root: at start-up it
// opens the settings, creates the data folder, opens the capture store (the
// file, else an empty in-memory store), registers the capture service as a
// login item, loads the recent captures and reads the screen permission.
// Afterwards it holds what the panel shows and runs the search.
//
// Owns the settings, the store and the collaborators it was given for the
// life of the process. Lives on the GUI thread; the first page of a search is
// read on a worker thread so that typing never waits for the store, and
// only the newest query's results are kept.

#include "VantorelShared/store/Capture.h"
#include "VantorelShared/store/DatabaseManaging.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

class AppSettings;
class LoginItemService;

class AppState final : public QObject {
    Q_OBJECT

public:
    // What the state is built from, so that tests can hand in fakes. Each
    // factory is called once, in the order of the start-up.
    struct Dependencies {
        std::function<std::unique_ptr<AppSettings>()> makeSettings;
        // The data folder (Application Support + the bundle identifier).
        std::filesystem::path dataFolder;
        // Opens the store at a path, or the private in-memory store without
        // one; throws when it cannot.
        std::function<std::unique_ptr<DatabaseManaging>(const std::optional<std::string>& path)> openStore;
        std::shared_ptr<LoginItemService> loginItem;
        // Whether this process may read the screen now, without asking anyone.
        std::function<bool()> screenPermission;
        // Starts a program detached; false when it could not be started.
        std::function<bool(const QString& program, const QStringList& arguments)> startProgram;
        // The desktop the session runs (XDG_CURRENT_DESKTOP), and whether a
        // program is installed: where the privacy settings are opened.
        QString currentDesktop;
        std::function<bool(const QString& program)> isInstalled;
    };

    static constexpr std::int64_t recentLimit = 50;
    // Rows a search reads at a time; the list asks for the next page as the
    // user scrolls towards the end of what it holds.
    static constexpr std::int64_t searchPageSize = 100;

    // Never fails towards its caller: when not even the in-memory store opens,
    // it reports the error on standard error and ends the process with
    // status 1.
    explicit AppState(Dependencies dependencies, QObject* parent = nullptr);
    ~AppState() override;

    AppSettings& settings() const;
    DatabaseManaging& db() const;
    const std::filesystem::path& dataFolder() const;

    // The four published fields: every assignment announces objectWillChange
    // first, also when the value does not change, then the field's own signal.
    QString searchQuery() const;
    void setSearchQuery(QString query);
    // The rows of the last search read so far, newest first.
    const std::vector<Capture>& searchResults() const;
    void setSearchResults(std::vector<Capture> results);
    const std::vector<Capture>& recentCaptures() const;
    void setRecentCaptures(std::vector<Capture> captures);
    bool hasScreenPermission() const;
    void setHasScreenPermission(bool permitted);

    // Replaces searchResults with the first page of the store's matches for
    // the whole query, or with nothing when the query is empty (at once,
    // without asking the store) or the store fails. The store is asked on a
    // worker thread: the results arrive later, unless a newer search was
    // started meanwhile, whose results replace them instead.
    void search();
    // A search or a next page was started whose rows have not arrived yet.
    bool searching() const { return m_searchesInFlight > 0; }
    // The query whose results searchResults holds.
    const QString& resultsQuery() const { return m_resultsQuery; }
    // Whether the last search has rows not read yet.
    bool canFetchMoreSearchResults() const;
    // Appends the next page of the last search to searchResults once it is
    // read on the search thread; a store that fails ends the paging and
    // keeps what was read.
    void fetchMoreSearchResults();

    // recentCaptures = the 50 newest captures; the empty list on error.
    void reloadRecentCaptures();
    // Opens the store at its path again when the file open there was
    // removed or replaced, so that what is shown next is the store that is
    // there. A store that cannot be opened fails the reads that follow.
    void reopenStoreIfReplaced();
    // hasScreenPermission = the platform's check, without asking anyone.
    void readScreenPermission();
    // Opens the desktop's settings where screen sharing and screenshot
    // permission is granted; false when this desktop has none that can be
    // opened (the banner then says what to do).
    bool openPrivacySettings();
    bool canOpenPrivacySettings() const;

signals:
    void objectWillChange();
    void searchQueryChanged();
    // searchResults was replaced.
    void searchResultsChanged();
    // Rows were appended to searchResults from `first` on.
    void searchResultsExtended(std::size_t first);
    void recentCapturesChanged();
    void hasScreenPermissionChanged();

private:
    void openStore();
    void registerLoginItem();
    void assignSearchResults(std::vector<Capture> results, std::optional<SearchCursor> next);
    struct SettingsProgram {
        QString program;
        QStringList arguments;
    };
    std::vector<SettingsProgram> privacySettingsPrograms() const;
    // Reads a page of `query` on the search thread and hands it (none when
    // the store failed) to `arrived` on this thread, unless a search was
    // started meanwhile.
    void readPage(std::string query, std::optional<SearchCursor> after,
                  std::function<void(std::optional<SearchPage>)> arrived);

    std::unique_ptr<AppSettings> m_settings;
    std::filesystem::path m_dataFolder;
    // Shared with the searches under way, which may outlive a store that is
    // replaced meanwhile.
    std::shared_ptr<DatabaseManaging> m_db;
    std::shared_ptr<LoginItemService> m_loginItem;
    std::function<bool()> m_screenPermission;
    std::function<bool(const QString&, const QStringList&)> m_startProgram;
    QString m_currentDesktop;
    std::function<bool(const QString&)> m_isInstalled;

    std::vector<Capture> m_searchResults;
    std::vector<Capture> m_recentCaptures;
    QString m_searchQuery;
    bool m_hasScreenPermission = false;

    // The query of the search whose pages searchResults holds, and where its
    // next page starts.
    std::string m_pagedQuery;
    std::optional<SearchCursor> m_nextPage;
    QString m_resultsQuery;

    // Counts every search started: a worker's results are kept only when
    // no search was started after theirs.
    std::shared_ptr<std::atomic<std::uint64_t>> m_searchGeneration;
    int m_searchesInFlight = 0;
    bool m_fetchingMore = false;
    // Last, so that it is gone (its searches finished) before the store.
    std::unique_ptr<QThreadPool> m_searchPool;
};

} // namespace vantorel
