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
#include "VantorelShared/settings/StandardPaths.h"
#include "VantorelShared/store/DatabaseManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>

namespace vantorel {

namespace {

constexpr std::int64_t failureThreshold = 3;

// The fatal error report: one line on standard error naming where the
// service stopped and why, then the end of the process with status 1.
[[noreturn]] void fatalError(std::string_view description,
                             std::source_location location = std::source_location::current()) {
    // The compiler gives the file as it was handed over, often an absolute
    // build path; the report names it from the project's folder on.
    std::string_view file = location.file_name();
    if (const auto folder = file.rfind("VantorelCaptureService/"); folder != std::string_view::npos)
        file.remove_prefix(folder);
    std::string line = std::string(file) + ":" + std::to_string(location.line()) + ": ";
    // A description over several lines would break the one-line report.
    std::string text(description);
    std::replace(text.begin(), text.end(), '\n', ' ');
    line += text + "\n";
    std::fputs(line.c_str(), stderr);
    std::exit(EXIT_FAILURE);
}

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

} // namespace

void postCaptureFailureNotification(DesktopNotifier& notifier, std::exception_ptr, std::int64_t count) {
    const std::string number = std::to_string(count);
    notifier.post({.identifier = "capture-failure-" + number,
                   .title = "Vantorel: Capture failed",
                   .body = "Screen capture has failed " + number +
                           " times in a row. Check Screen Recording permission."});
}

CaptureServiceApp::CaptureServiceApp(const CaptureServiceConfiguration& configuration) {
    CaptureBackend backend = makeCaptureBackend(sessionBackend());

    // A folder that cannot be made shows up as a store that cannot be opened.
    const std::filesystem::path storageDir = prepareDataFolder();

    std::shared_ptr<DatabaseManager> store = openStore(storageDir);
    // Only one service runs: nothing else writes into the tree meanwhile.
    ImageTree::removeLeftovers(storageDir, *store);

    auto settings = std::make_shared<AppSettings>(PreferencesStore::forSuite(AppSettings::defaultSuiteName),
                                                  std::make_shared<SecretServiceStore>());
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
        [notifier](std::exception_ptr error, std::int64_t count) {
            postCaptureFailureNotification(*notifier, std::move(error), count);
        });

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
