#include "VantorelCaptureService/CaptureServiceApp.h"

#include "VantorelCaptureService/platform/CaptureBackend.h"
#include "VantorelCaptureService/platform/dbus/DesktopNotifier.h"
#include "VantorelCaptureService/recognition/TesseractOCRProcessor.h"
#include "VantorelShared/capture/CaptureScheduler.h"
#include "VantorelShared/capture/ImageTree.h"
#include "VantorelShared/capture/JpegImageEncoder.h"
#include "VantorelShared/platform/SessionBackend.h"
#include "VantorelShared/platform/dbus/SecretServiceStore.h"
#include "VantorelShared/settings/AppSettings.h"
#include "VantorelShared/settings/PreferencesStore.h"
#include "VantorelShared/store/DatabaseManager.h"
#include "VantorelShared/store/StoreError.h"
#include "VantorelShared/system/FatalError.h"
#include "VantorelShared/system/StandardPaths.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <system_error>

namespace vantorel {

namespace {

constexpr std::int64_t failureThreshold = 3;

std::shared_ptr<DatabaseManager> openStore(const std::filesystem::path& dataFolder) {
    try {
        return std::make_shared<DatabaseManager>((dataFolder / "captures.sqlite").string());
    } catch (const std::exception& error) {
        fatalError(error.what());
    }
}

// Decided once per launch: a key stored or the summary switched on later
// takes effect at the next launch. The empty key counts as a key.
std::shared_ptr<AISummarizing> chooseSummarizer(const AppSettings& settings,
                                                const CaptureServiceConfiguration& configuration) {
    if (!settings.claudeEnabled())
        return nullptr;
    std::optional<std::string> key = settings.claudeAPIKey();
    if (!key)
        return nullptr;
    return std::make_shared<ClaudeAISummarizer>(std::move(*key), configuration.aiEndpointBase);
}

// Why an image or its row could not be saved, in words for the user; none
// when `error` is not such a failure (the capture itself failed).
std::optional<std::string> savingFailure(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::system_error& failure) {
        // The image tree's write.
        return std::generic_category().message(failure.code().value());
    } catch (const StoreError& failure) {
        // A full disk and a refused write read the same whichever file met them.
        switch (failure.primaryCode()) {
        case SQLITE_FULL:
            return std::generic_category().message(ENOSPC);
        case SQLITE_READONLY:
        case SQLITE_PERM:
            return std::generic_category().message(EACCES);
        default:
            std::string text =
                failure.message().value_or("SQLite error " + std::to_string(failure.primaryCode()));
            if (!text.empty())
                text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
            return text;
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

CaptureFailureNotices::CaptureFailureNotices(std::shared_ptr<DesktopNotifier> notifier,
                                             std::int64_t threshold)
    : m_notifier(std::move(notifier)), m_threshold(threshold) {}

void CaptureFailureNotices::operator()(std::exception_ptr error, std::int64_t count) {
    if (count <= m_threshold)
        ++m_streak;
    const std::string number = std::to_string(count);
    const std::optional<std::string> reason = savingFailure(error);
    m_notifier->post(
        {.identifier = "capture-failure-" + std::to_string(m_streak),
         .title = "Vantorel: Capture failed",
         .body = reason ? "Vantorel could not save a capture " + number + " times in a row: " + *reason + "."
                        : "Screen capture has failed " + number +
                              " times in a row. Check Screen Recording permission."});
}

CaptureServiceApp::CaptureServiceApp(const CaptureServiceConfiguration& configuration) {
    CaptureBackend backend = makeCaptureBackend(sessionBackend());

    // A folder that cannot be made shows up as a store that cannot be opened.
    const std::filesystem::path storageDir = prepareDataFolder();

    std::shared_ptr<DatabaseManager> store = openStore(storageDir);
    // Only one service runs: nothing else writes into the tree meanwhile.
    ImageTree::removeLeftovers(storageDir, *store);

    auto preferences = PreferencesStore::forSuite(AppSettings::defaultSuiteName);
    preferences->narrowAccess();
    auto settings =
        std::make_shared<AppSettings>(std::move(preferences), std::make_shared<SecretServiceStore>());
    std::shared_ptr<AISummarizing> summarizer = chooseSummarizer(*settings, configuration);

    // The notices need no permission here; the request only lets a server
    // that starts on demand come up. Nothing waits for it.
    auto notifier = std::make_shared<DesktopNotifier>();
    notifier->requestAuthorization();

    m_recogniser = std::make_shared<TesseractOCRProcessor>();
    auto encoder = std::make_shared<JpegImageEncoder>();

    m_scheduler = std::make_unique<CaptureScheduler>(
        backend.capturer, m_recogniser, std::move(store), std::move(encoder), std::move(settings), storageDir,
        std::move(backend.frontmostApplication), std::move(summarizer), failureThreshold,
        CaptureFailureNotices(notifier, failureThreshold));

    // Decided once: access granted later takes effect at the next launch.
    if (backend.access->hasPermission())
        m_scheduler->start();
    else
        backend.access->requestPermission();

    m_capturer = std::move(backend.capturer);
}

CaptureServiceApp::~CaptureServiceApp() = default;

void CaptureServiceApp::stop() {
    // The stop request comes first, so that the loop sees it when the
    // cancelled recognition returns.
    m_scheduler->stop();
    m_recogniser->cancel();
}

bool CaptureServiceApp::recognising() const {
    return m_recogniser->recognising();
}

} // namespace vantorel
