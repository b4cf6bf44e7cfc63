/*
 * Keeps a deque of tasks under one mutex; post appends and notifies, and the thread's loop pops
 * the front task and runs it, so tasks run first in, first out.
 */
#include "Vantorel/qt/SerialWorker.h"

#include <utility>

namespace vantorel {

SerialWorker::SerialWorker() : m_thread([this](const std::stop_token& stop) { run(stop); }) {}

SerialWorker::~SerialWorker() {
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.clear();
    }
    m_thread.request_stop();
    m_thread.join();
}

void SerialWorker::post(std::function<void()> task) {
    {
        const std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void SerialWorker::run(const std::stop_token& stop) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait(lock, stop, [this] { return !m_tasks.empty(); }))
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Run outside the lock, so a task may post further tasks and post never waits on a task
        // that is running.
        task();
    }
}

} // namespace vantorel
