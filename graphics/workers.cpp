// The worker pool threads and the row split.
#include "graphics/workers.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "platform/platform.h"

namespace {

// Below this many pixels a share is cheaper to run than to hand to a thread.
constexpr int64_t kMinSplitCost = 32 * 1024;

// Pins the thread to processor i only when that processor exists, then runs one item per release
// of start; quit is read after waking, so the release StopWorkers sends once quit is set ends the
// loop instead of running an item.
void WorkerLoop(WorkerPool* pool, RowWorker* worker, int32_t processor) {
  if (processor < static_cast<int32_t>(std::thread::hardware_concurrency())) {
    PinCurrentThreadToProcessor(processor);
  }
  for (;;) {
    worker->start.acquire();
    if (pool->quit.load(std::memory_order_acquire)) break;
    const WorkItem& item = worker->item;
    item.run(item.job, item.first_row, item.end_row);
    worker->done.release();
  }
  worker->done.release();
}

}  // namespace

WorkerPool::~WorkerPool() {
  StopWorkers(this);
}

int32_t DefaultWorkerCount(bool single_processor) {
  if (single_processor) return 1;
  int32_t processors = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::clamp(processors, 1, 4);
}

int StartWorkers(WorkerPool* pool, int32_t worker_count) {
  StopWorkers(pool);
  worker_count = std::clamp(worker_count, 1, 4);
  // One worker means the caller runs every share alone, so no threads are made.
  if (worker_count == 1) return 0;
  pool->threads.reset(new (std::nothrow) RowWorker[worker_count - 1]);
  if (!pool->threads) return -1;
  pool->quit.store(false);
  for (int32_t i = 1; i < worker_count; ++i) {
    try {
      pool->threads[i - 1].thread = std::thread(WorkerLoop, pool, &pool->threads[i - 1], i);
    } catch (const std::system_error&) {
      // Only threads 1 to i - 1 exist, so this count makes StopWorkers join just those.
      pool->worker_count = i;
      StopWorkers(pool);
      return -1;
    }
    pool->worker_count = i + 1;
  }
  return 0;
}

void StopWorkers(WorkerPool* pool) {
  if (pool->threads) {
    pool->quit.store(true, std::memory_order_release);
    for (int32_t i = 1; i < pool->worker_count; ++i) {
      RowWorker& worker = pool->threads[i - 1];
      // Skips a slot whose thread was never started.
      if (!worker.thread.joinable()) continue;
      worker.start.release();
      worker.thread.join();
    }
    pool->threads.reset();
  }
  pool->worker_count = 1;
}

void RunRows(WorkerPool* pool, RowJobFn run, const void* job, int32_t rows, int64_t cost) {
  // Capping k at rows gives every share at least one row: rows 10 over k 3 gives shares 0-3, 3-6
  // and 6-10.
  int32_t k = std::min(pool->worker_count, rows);
  if (k <= 1 || cost < kMinSplitCost) {
    if (rows > 0) run(job, 0, rows);
    return;
  }
  for (int32_t i = 1; i < k; ++i) {
    RowWorker& worker = pool->threads[i - 1];
    worker.item = WorkItem{run, job, ShareStart(i, rows, k), ShareStart(i + 1, rows, k)};
    worker.start.release();
  }
  run(job, 0, ShareStart(1, rows, k));
  // Waits for every started worker, so job stays valid until RunRows returns.
  for (int32_t i = 1; i < k; ++i) pool->threads[i - 1].done.acquire();
}
