/*
 * Worker threads take tasks from one queue in posting order, with a single mutex guarding both the
 * queue and the stop flag. Post wakes one sleeping worker per task; the destructor sets the flag,
 * wakes them all and joins, so tasks already queued still run.
 */
#include "engines/common/thread_pool.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace kiv::engine {

ThreadPool::ThreadPool(unsigned workers) {
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads_.emplace_back([this] { Run(); });
        } catch (const std::system_error &) {
            break;  // fewer workers (none: tasks run inline) rather than no job
        }
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto &t : threads_) t.join();
}

void ThreadPool::Post(std::function<void()> task) {
    if (threads_.empty()) {
        task();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void ThreadPool::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;  // stopping and nothing left
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        // Called with the lock released, so tasks overlap and one may itself call Post. An
        // exception leaving a task on a worker would end the process; OrderedPipeline's
        // packaged_task catches it first.
        task();
    }
}

unsigned ThreadPool::AvailableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0)
            return unsigned(n);
    }
    // hardware_concurrency may report 0 when it cannot tell, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadPool::DefaultWorkers(unsigned cap) {
    const unsigned cpus = AvailableCpus();
    if (cpus <= 1)
        return 0;
    return std::min(cpus, cap);
}

}  // namespace kiv::engine
