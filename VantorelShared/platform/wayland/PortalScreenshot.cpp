#include "VantorelShared/platform/wayland/PortalScreenshot.h"

#include "VantorelShared/platform/dbus/SessionBus.h"
#include "VantorelShared/platform/wayland/WaylandError.h"
#include "VantorelShared/system/FileDescriptorIO.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vantorel {

namespace {

constexpr char portalName[] = "org.freedesktop.portal.Desktop";
constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char screenshotInterface[] = "org.freedesktop.portal.Screenshot";
constexpr char requestInterface[] = "org.freedesktop.portal.Request";
// Larger than any desktop's PNG; a file beyond it is not read.
constexpr std::size_t largestImageFile = std::size_t{1} << 30;

struct MainContextDeleter {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using MainContextPtr = std::unique_ptr<GMainContext, MainContextDeleter>;

// Makes `context` the calling thread's default while it lives, so that the
// bus connection's signals are dispatched there and nowhere else.
class ThreadDefaultContext {
public:
    explicit ThreadDefaultContext(GMainContext* context) : m_context(context) {
        g_main_context_push_thread_default(m_context);
    }
    ~ThreadDefaultContext() { g_main_context_pop_thread_default(m_context); }
    ThreadDefaultContext(const ThreadDefaultContext&) = delete;
    ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

private:
    GMainContext* m_context;
};

// What the Request object's Response signal said.
struct Answer {
    std::set<std::string> requestPaths;
    bool arrived = false;
    std::uint32_t response = 2;
    std::optional<std::string> uri;
};

void onResponse(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    if (answer->arrived || !answer->requestPaths.contains(path) ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})")))
        return;
    guint32 response = 2;
    GVariant* rawResults = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &rawResults);
    const GVariantPtr results(rawResults);
    answer->arrived = true;
    answer->response = response;
    const gchar* uri = nullptr;
    if (g_variant_lookup(results.get(), "uri", "&s", &uri))
        answer->uri = uri;
}

// The file named by the portal's file:// URI, read and then removed. The
// file is never followed through a link, and it goes even when it cannot be
// read. No value when it cannot be read.
std::optional<std::vector<std::uint8_t>> takeFile(const std::string& uri) {
    GError* rawError = nullptr;
    std::unique_ptr<gchar, decltype(&g_free)> path(g_filename_from_uri(uri.c_str(), nullptr, &rawError),
                                                   g_free);
    const GErrorPtr error(rawError);
    if (!path)
        return std::nullopt;

    std::optional<std::vector<std::uint8_t>> contents;
    struct stat status {};
    const FileDescriptor file = openRegularFile(path.get(), largestImageFile, status, O_NOFOLLOW);
    std::vector<std::uint8_t> bytes;
    if (file) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
        if (readAll(file.get(), largestImageFile, bytes))
            contents = std::move(bytes);
    }
    ::unlink(path.get());
    return contents;
}

std::string requestToken() {
    static std::atomic<unsigned> counter{0};
    return "vantorel" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// The Request object path the portal uses for `token` from this connection.
std::string requestPath(GDBusConnection* connection, const std::string& token) {
    std::string sender = g_dbus_connection_get_unique_name(connection);
    if (!sender.empty() && sender.front() == ':')
        sender.erase(0, 1);
    for (char& c : sender)
        if (c == '.')
            c = '_';
    return std::string(portalPath) + "/request/" + sender + "/" + token;
}

bool meansNoPortal(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS);
}

struct SourceDeleter {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using SourcePtr = std::unique_ptr<GSource, SourceDeleter>;

gboolean markTimedOut(gpointer data) {
    *static_cast<bool*>(data) = true;
    return G_SOURCE_REMOVE;
}

// One request whose answer has not come yet: its connection, the context
// where its signal is dispatched, and the subscription.
struct PendingRequest {
    MainContextPtr context;
    GObjectPtr<GDBusConnection> connection;
    std::unique_ptr<Answer> answer;
    guint subscription = 0;

    PendingRequest() = default;
    PendingRequest(PendingRequest&&) = default;
    PendingRequest& operator=(PendingRequest&&) = default;
    ~PendingRequest() {
        if (connection && subscription != 0)
            g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
    }
};

// Asks the portal for a screenshot on the request's connection, subscribed
// to the answer first so that a quick answer is not missed. False, with
// `error` set, when the portal did not take the request.
bool sendRequest(PendingRequest& request, const CallDeadline& deadline, GErrorPtr& error) {
    const std::string token = requestToken();
    request.answer->requestPaths.insert(requestPath(request.connection.get(), token));
    request.subscription = g_dbus_connection_signal_subscribe(
        request.connection.get(), portalName, requestInterface, "Response", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, onResponse, request.answer.get(), nullptr);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
    GError* rawError = nullptr;
    const GVariantPtr reply(g_dbus_connection_call_sync(
        request.connection.get(), portalName, portalPath, screenshotInterface, "Screenshot",
        g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
        deadline.timeoutMs(), deadline.cancellable(), &rawError));
    error.reset(rawError);
    if (!reply)
        return false;
    const gchar* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    // Portals older than the handle_token convention pick their own path.
    request.answer->requestPaths.insert(handle);
    return true;
}

// Runs the request's context until the answer arrives or `giveUpAt` passes;
// true when it arrived.
bool waitForAnswer(PendingRequest& request, std::chrono::steady_clock::time_point giveUpAt) {
    bool timedOut = false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now());
    const SourcePtr timer(g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(left.count(), 1))));
    g_source_set_callback(timer.get(), markTimedOut, &timedOut, nullptr);
    g_source_attach(timer.get(), request.context.get());
    while (!request.answer->arrived && !timedOut)
        g_main_context_iteration(request.context.get(), TRUE);
    return request.answer->arrived;
}

// What the portal's answer comes to. The file it names is read and removed
// whatever the answer says.
PortalScreenshot::Result resultOf(const Answer& answer) {
    std::optional<std::vector<std::uint8_t>> png;
    if (answer.uri)
        png = takeFile(*answer.uri);
    if (answer.response != 0)
        return {PortalScreenshot::Outcome::refused, {}};
    if (!answer.uri)
        throw WaylandError("the screenshot portal answered without an image");
    if (!png)
        throw WaylandError("the screenshot portal's image file could not be read");
    return {PortalScreenshot::Outcome::taken, std::move(*png)};
}

} // namespace

// Waits, on a thread of its own, for answers that came after take() gave up,
// so that the file such an answer names is deleted too.
struct PortalScreenshot::LateAnswers {
    struct Waiter {
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };
    std::mutex mutex;
    std::vector<Waiter> waiters;

    // A desktop that asks the user may answer minutes later; the wait ends
    // early only when the object goes away with the program.
    static constexpr std::chrono::minutes patience{5};

    void watch(PendingRequest request) {
        const std::lock_guard lock(mutex);
        std::erase_if(waiters, [](const Waiter& waiter) { return waiter.finished->load(); });
        auto finished = std::make_shared<std::atomic<bool>>(false);
        waiters.push_back(
            {finished, std::jthread([request = std::move(request), finished](std::stop_token stop) mutable {
                 const auto deadline = std::chrono::steady_clock::now() + patience;
                 while (!request.answer->arrived && !stop.stop_requested() &&
                        std::chrono::steady_clock::now() < deadline) {
                     while (g_main_context_iteration(request.context.get(), FALSE)) {
                     }
                     if (!request.answer->arrived)
                         std::this_thread::sleep_for(std::chrono::milliseconds(20));
                 }
                 if (request.answer->uri)
                     takeFile(*request.answer->uri);
                 finished->store(true);
             })});
    }
};

PortalScreenshot::PortalScreenshot(std::chrono::milliseconds timeout)
    : m_timeout(timeout), m_lateAnswers(std::make_unique<LateAnswers>()) {}

PortalScreenshot::~PortalScreenshot() = default;

bool PortalScreenshot::available() const {
    const std::optional<std::string> address = sessionBusAddress();
    if (!address)
        return false;
    const MainContextPtr context(g_main_context_new());
    const ThreadDefaultContext useContext(context.get());
    const CallDeadline deadline(m_timeout);
    GError* rawError = nullptr;
    const auto connection = connectToBus(*address, deadline.cancellable(), &rawError);
    GErrorPtr error(rawError);
    if (!connection)
        return false;
    const GVariantPtr reply(g_dbus_connection_call_sync(
        connection.get(), portalName, portalPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", screenshotInterface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        deadline.timeoutMs(), deadline.cancellable(), &rawError));
    error.reset(rawError);
    return reply != nullptr;
}

PortalScreenshot::Result PortalScreenshot::take() {
    const std::optional<std::string> address = sessionBusAddress();
    if (!address)
        return {};

    PendingRequest request;
    request.context.reset(g_main_context_new());
    request.answer = std::make_unique<Answer>();
    std::optional<ThreadDefaultContext> useContext(std::in_place, request.context.get());
    const CallDeadline deadline(m_timeout);
    const auto giveUpAt = std::chrono::steady_clock::now() + m_timeout;

    GError* rawError = nullptr;
    request.connection = connectToBus(*address, deadline.cancellable(), &rawError);
    GErrorPtr error(rawError);
    if (!request.connection) {
        if (deadline.expired())
            throw WaylandError("the session bus did not answer in time");
        return {};
    }

    if (!sendRequest(request, deadline, error)) {
        if (meansNoPortal(error.get()))
            return {};
        if (g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED))
            return {Outcome::refused, {}};
        const std::string reason = deadline.expired() ? "did not answer in time" : error->message;
        // The portal may still act on a request that timed out.
        useContext.reset();
        m_lateAnswers->watch(std::move(request));
        throw WaylandError("the screenshot portal failed: " + reason);
    }

    if (!waitForAnswer(request, giveUpAt)) {
        // The request is left open rather than closed: a portal that still
        // answers says where its file is, and the file goes then.
        useContext.reset();
        m_lateAnswers->watch(std::move(request));
        throw WaylandError("the screenshot portal did not answer in time");
    }
    return resultOf(*request.answer);
}

} // namespace vantorel
