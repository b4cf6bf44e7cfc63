/*
 * Plays the desktop notification service on the session bus for tests. The constructor starts a
 * thread that makes a private GLib main context its default, owns the bus name and runs a loop on
 * that context, so every bus callback runs on that thread. The constructor blocks until the name
 * is owned or lost. Callbacks and the test thread meet in a State held by a shared pointer and
 * guarded by its mutex, with its condition variable signalled on each change. The destructor quits
 * the loop through an idle source, joins the thread, then frees the loop and context.
 */
#include "tests/support/NotificationServer.h"

#include <gio/gio.h>
#include <stdexcept>

namespace vantorel::test {

namespace {

constexpr const char* introspection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)XML";

} // namespace

// Shared by the test thread and the loop thread; the thread's lambda holds its own reference.
// Context and loop are set before the thread starts; the other fields are touched only under
// mutex.
struct NotificationServer::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Received> received;
    std::vector<std::string> calls;
    // Notification IDs handed out start at 1.
    std::uint32_t nextID = 1;
    bool ready = false;
    bool failed = false;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
};

namespace {

void handleCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<NotificationServer::State*>(data);
    {
        std::lock_guard lock(state->mutex);
        // Every call is recorded, whatever the method, before it is answered.
        state->calls.emplace_back(method);
    }
    state->changed.notify_all();
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        // Only the body capability is advertised; the array ends with a null pointer, as the ^as
        // format needs.
        const gchar* caps[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        return;
    }
    if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(ssss)", "test", "vantorel", "1", "1.2"));
        return;
    }
    // Notify is the one declared method left. The & formats borrow strings from parameters for the
    // length of this call, while the actions iterator and the hints are new references, freed
    // below.
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    gint32 timeout = 0;
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    NotificationServer::Received entry;
    entry.applicationName = app;
    entry.replacesID = replaces;
    entry.summary = summary;
    entry.body = body;
    // Stays empty unless the hint is present and holds a string.
    if (const gchar* hint = nullptr; g_variant_lookup(hints, "x-vantorel-identifier", "&s", &hint))
        entry.identifierHint = hint;
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    {
        std::lock_guard lock(state->mutex);
        // A nonzero replaces ID is echoed back without advancing the counter: calls with replaces
        // 0, 0, 1 get 1, 2, 1, and the next fresh ID is 3.
        entry.assignedID = replaces != 0 ? replaces : state->nextID++;
        // Recorded before the reply is sent, so a client that already has its ID finds the entry
        // in received().
        state->received.push_back(entry);
    }
    state->changed.notify_all();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", entry.assignedID));
}

// Only method calls are handled; the interface has no properties.
const GDBusInterfaceVTable vtable = {handleCall, nullptr, nullptr, {}};

void nameAcquired(GDBusConnection*, const gchar*, gpointer data) {
    auto* state = static_cast<NotificationServer::State*>(data);
    std::lock_guard lock(state->mutex);
    state->ready = true;
    state->changed.notify_all();
}

void nameLost(GDBusConnection*, const gchar*, gpointer data) {
    auto* state = static_cast<NotificationServer::State*>(data);
    std::lock_guard lock(state->mutex);
    state->failed = true;
    state->changed.notify_all();
}

void busAcquired(GDBusConnection* connection, const gchar*, gpointer data) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    // The object is registered when the connection comes up, before the name is owned, so it is in
    // place once clients can find the name.
    g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications", node->interfaces[0],
                                      &vtable, data, nullptr, nullptr);
    g_dbus_node_info_unref(node);
}

// Quits the loop from inside its own context, which also works when the
// loop has not started running yet.
void quitSoon(GMainContext* context, GMainLoop* loop) {
    // The source holds the loop pointer without a reference, so the loop must live until the
    // thread has run the source; both callers join before unreffing.
    GSource* source = g_idle_source_new();
    g_source_set_callback(
        source,
        [](gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop, nullptr);
    g_source_attach(source, context);
    g_source_unref(source);
}

} // namespace

NotificationServer::NotificationServer() : m_state(std::make_shared<State>()) {
    m_state->context = g_main_context_new();
    m_state->loop = g_main_loop_new(m_state->context, FALSE);
    m_thread = std::thread([state = m_state] {
        // Made the thread default before owning the name so that ownership callbacks and method
        // calls are dispatched on this context.
        g_main_context_push_thread_default(state->context);
        // Asks to replace any current owner; if the name is not obtained, nameLost sets failed and
        // the constructor throws.
        const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications",
                                           G_BUS_NAME_OWNER_FLAGS_REPLACE, busAcquired, nameAcquired,
                                           nameLost, state.get(), nullptr);
        g_main_loop_run(state->loop);
        g_bus_unown_name(owner);
        // Let the release reach the bus before the context goes.
        while (g_main_context_iteration(state->context, FALSE)) {
        }
        g_main_context_pop_thread_default(state->context);
    });
    // The predicate also catches a signal sent before this wait began.
    std::unique_lock lock(m_state->mutex);
    const bool settled = m_state->changed.wait_for(lock, std::chrono::seconds(5),
                                                   [&] { return m_state->ready || m_state->failed; });
    // Both a timeout and a lost name end here; the destructor does not run for a throwing
    // constructor, so the thread and GLib objects are torn down first.
    if (!settled || !m_state->ready) {
        lock.unlock();
        quitSoon(m_state->context, m_state->loop);
        m_thread.join();
        g_main_loop_unref(m_state->loop);
        g_main_context_unref(m_state->context);
        throw std::runtime_error("the test notification server could not own its bus name");
    }
}

NotificationServer::~NotificationServer() {
    // Joining before the unrefs keeps the loop and context alive while the thread still uses them.
    quitSoon(m_state->context, m_state->loop);
    if (m_thread.joinable())
        m_thread.join();
    g_main_loop_unref(m_state->loop);
    g_main_context_unref(m_state->context);
}

std::vector<NotificationServer::Received> NotificationServer::received() const {
    std::lock_guard lock(m_state->mutex);
    // A copy, so the caller reads it without the lock while callbacks keep appending.
    return m_state->received;
}

std::vector<std::string> NotificationServer::methodCalls() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

bool NotificationServer::waitFor(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_state->mutex);
    // A count of 0 returns true at once; false means the timeout passed with fewer notifications
    // recorded.
    return m_state->changed.wait_for(lock, timeout, [&] { return m_state->received.size() >= count; });
}

} // namespace vantorel::test
