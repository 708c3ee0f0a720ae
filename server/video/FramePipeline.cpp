/*
 * Runs the three stages of the pipeline, sharing one mutex and one condition variable. The
 * producer numbers frames in decode order and queues them in `pending`. Workers take any pending
 * frame and file the result under its number in `ready`. The calling thread consumes `ready`
 * strictly by number. `inFlight` counts each frame from production until it is consumed, which
 * caps memory; `stop` or `cancelled` ends every loop.
 */
#include "video/FramePipeline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace pellora::video {

namespace {

// Waits wake up this often to notice a cancellation nobody signalled.
constexpr auto pollInterval = std::chrono::milliseconds(20);

} // namespace

FramePipeline::FramePipeline(int workers, int maxInFlight)
    : workers_(std::max(1, workers))
    , maxInFlight_(std::max(maxInFlight, workers + 1)) {}

FramePipeline::Outcome FramePipeline::run(const Produce& produce, const Work& work,
                                          const Consume& consume,
                                          const std::atomic<bool>& cancelled) {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PipelineFrame> pending;
    std::map<long, PipelineFrame> ready;
    int inFlight = 0;
    // Reset per run, so mostInFlight() reports only the last run.
    mostInFlight_ = 0;
    long produced = 0;
    bool producerDone = false;
    bool stop = false;

    const auto stopping = [&] { return stop || cancelled.load(); };

    std::jthread producer([&] {
        for (;;) {
            {
                std::unique_lock lock(mutex);
                while (inFlight >= maxInFlight_ && !stopping()) {
                    changed.wait_for(lock, pollInterval);
                }
                if (stopping()) {
                    break;
                }
            }
            // Called outside the lock so decoding never blocks the workers or the consumer.
            auto frame = produce();
            std::lock_guard lock(mutex);
            // An empty result ends production; producerDone then lets the workers and the consumer
            // drain what is left.
            if (!frame) {
                break;
            }
            frame->index = produced++;
            pending.push_back(std::move(*frame));
            ++inFlight;
            mostInFlight_ = std::max(mostInFlight_, inFlight);
            changed.notify_all();
        }
        std::lock_guard lock(mutex);
        producerDone = true;
        changed.notify_all();
    });

    std::vector<std::jthread> workers;
    for (int i = 0; i < workers_; ++i) {
        workers.emplace_back([&] {
            for (;;) {
                PipelineFrame frame;
                {
                    std::unique_lock lock(mutex);
                    while (pending.empty() && !producerDone && !stopping()) {
                        changed.wait_for(lock, pollInterval);
                    }
                    // On stop, a worker quits even with frames still pending; with none pending,
                    // it quits only once the producer is done.
                    if (stopping() || pending.empty()) {
                        return;
                    }
                    frame = std::move(pending.front());
                    pending.pop_front();
                }
                work(frame);
                std::lock_guard lock(mutex);
                const long index = frame.index;
                ready.emplace(index, std::move(frame));
                changed.notify_all();
            }
        });
    }

    Outcome outcome = Outcome::finished;
    for (long next = 0;; ++next) {
        PipelineFrame frame;
        {
            std::unique_lock lock(mutex);
            // Waits until frame `next` is ready, or until production ended and every produced
            // number has been passed.
            while (!ready.contains(next) && !(producerDone && next >= produced) && !stopping()) {
                changed.wait_for(lock, pollInterval);
            }
            if (cancelled.load()) {
                outcome = Outcome::cancelled;
            }
            // Only the consumer sets `stop`, so a missing frame here means a normal end. Setting
            // `stop` still releases the other threads.
            if (cancelled.load() || !ready.contains(next)) {
                stop = true;
                changed.notify_all();
                break;
            }
            frame = std::move(ready.extract(next).mapped());
        }
        const bool ok = consume(frame);
        std::lock_guard lock(mutex);
        // Decremented only after consumption, so a slow consumer throttles the producer.
        --inFlight;
        changed.notify_all();
        if (!ok) {
            outcome = Outcome::stopped;
            stop = true;
            break;
        }
    }
    // Joined here, before the locals the threads reference go out of scope.
    producer.join();
    for (auto& worker : workers) {
        worker.join();
    }
    return outcome;
}

} // namespace pellora::video
