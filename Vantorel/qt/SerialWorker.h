#pragma once

// One thread that runs the tasks given to it one after another, for work
// that may block (a keyring that does not answer) and must never block the
// GUI thread. A task hands its result back itself, with a queued call to an
// object of the GUI thread. Destroying the worker drops the tasks that have
// not started and waits for the one that runs.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vantorel {

class SerialWorker final {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> task);

private:
    void run(const std::stop_token& stop);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::jthread m_thread; // last: starts once the rest is built
};

} // namespace vantorel
