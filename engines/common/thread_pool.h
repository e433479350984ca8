#pragma once
// A fixed pool of worker threads, and an ordered pipeline on top of it that
// keeps a bounded number of bytes in flight and hands results back in
// submission order on the caller's thread.
//
// Typical use (the caller's loop never blocks inside Submit):
//   ThreadPool pool(ThreadPool::DefaultWorkers());
//   OrderedPipeline<Result> pipe(pool, 256 << 20);
//   for (auto &job : jobs) {
//       while (!pipe.CanSubmit(job.cost)) Consume(pipe.Next());
//       pipe.Submit(job.cost, [=] { return Work(job); });
//   }
//   while (!pipe.Empty()) Consume(pipe.Next());
// Work functions run on the workers and must not call back into the host.
// An exception thrown by a work function is rethrown by Next().
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::engine {

class ThreadPool {
  public:
    // With 0 workers, tasks run at once on the submitting thread. When the
    // system refuses more threads, the pool keeps the ones it got.
    explicit ThreadPool(unsigned workers);
    ~ThreadPool();  // finishes the queued tasks, then joins the workers
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    void Post(std::function<void()> task);
    unsigned workers() const { return unsigned(threads_.size()); }

    // The CPUs this process may run on (its affinity mask), at least 1.
    static unsigned AvailableCpus();
    // Workers worth starting: the available CPUs, at most `cap`; 0 on one CPU.
    static unsigned DefaultWorkers(unsigned cap = 16);

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

template <class Result>
class OrderedPipeline {
  public:
    // `spaceBytes` bounds a second measure of the jobs in flight besides
    // their cost (the extraction's: address space that decoders allocate
    // but touch only in part); by default none.
    OrderedPipeline(ThreadPool &pool, size_t budgetBytes, size_t spaceBytes = SIZE_MAX)
        : pool_(pool), budget_(budgetBytes), spaceBudget_(spaceBytes) {}
    ~OrderedPipeline() { Drain(); }
    OrderedPipeline(const OrderedPipeline &) = delete;
    OrderedPipeline &operator=(const OrderedPipeline &) = delete;

    // True when a job of that cost fits the budget now. A job always fits an
    // empty pipeline, so one entry larger than the budget still runs alone.
    bool CanSubmit(size_t cost, size_t space = 0) const {
        return pending_.empty() ||
               (inFlight_ + cost <= budget_ && spaceInFlight_ + space <= spaceBudget_ &&
                pending_.size() < kMaxJobs);
    }

    void Submit(size_t cost, std::function<Result()> work) { Submit(cost, 0, std::move(work)); }
    void Submit(size_t cost, size_t space, std::function<Result()> work) {
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        pending_.push_back({task->get_future(), cost, space});
        inFlight_ += cost;
        spaceInFlight_ += space;
        pool_.Post([task] { (*task)(); });
    }

    bool Empty() const { return pending_.empty(); }
    size_t size() const { return pending_.size(); }

    // Waits for the oldest job and returns its result, releasing its cost.
    Result Next() {
        Slot slot = std::move(pending_.front());
        pending_.pop_front();
        inFlight_ -= slot.cost;
        spaceInFlight_ -= slot.space;
        return slot.result.get();
    }

    // Waits for every job and drops the results (used on early exits).
    void Drain() {
        while (!pending_.empty()) {
            pending_.front().result.wait();
            inFlight_ -= pending_.front().cost;
            spaceInFlight_ -= pending_.front().space;
            pending_.pop_front();
        }
    }

  private:
    static constexpr size_t kMaxJobs = 4096;
    struct Slot {
        std::future<Result> result;
        size_t cost = 0;
        size_t space = 0;
    };
    ThreadPool &pool_;
    size_t budget_;
    size_t spaceBudget_;
    size_t inFlight_ = 0;
    size_t spaceInFlight_ = 0;
    std::deque<Slot> pending_;
};

}  // namespace kiv::engine
