// The worker pool: up to four row workers that share the row work of composition (and later of
// scaling, filters and image decoding). The composing thread is worker 0 and does the first share
// itself; workers 1 and up are threads pinned to processor i where the platform allows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <semaphore>
#include <thread>

// One share of a job: rows [first_row, end_row) of whatever job points at.
using RowJobFn = void (*)(const void* job, int32_t first_row, int32_t end_row);

struct WorkItem {
  RowJobFn run = nullptr;
  const void* job = nullptr;
  int32_t first_row = 0;
  int32_t end_row = 0;
};

// One worker thread: it waits for start, runs its item and signals done.
struct RowWorker {
  std::binary_semaphore start{0};
  std::binary_semaphore done{0};
  WorkItem item;
  std::thread thread;
};

struct WorkerPool {
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool();

  int32_t worker_count = 1;              // 1-4, the composing thread included
  std::unique_ptr<RowWorker[]> threads;  // workers 1 .. worker_count - 1
  std::atomic<bool> quit{false};         // set to end every worker
};

// The number of workers for this machine: the processor count clamped to 1-4, or 1 when the
// user configuration asks for a single processor.
int32_t DefaultWorkerCount(bool single_processor);

// Starts worker_count - 1 threads (worker_count is clamped to 1-4). Returns 0, or -1 when a
// thread could not be created (the pool then runs everything on the caller).
int StartWorkers(WorkerPool* pool, int32_t worker_count);

// Ends and joins every worker thread; the pool then runs everything on the caller.
void StopWorkers(WorkerPool* pool);

// The first row of worker i's share of rows over k workers: floor(i * rows / k).
inline int32_t ShareStart(int32_t i, int32_t rows, int32_t k) {
  return static_cast<int32_t>(static_cast<int64_t>(i) * rows / k);
}

// Runs rows 0 .. rows - 1 of a job split over the workers (worker i takes rows ShareStart(i) to
// ShareStart(i + 1) - 1) and returns when all are done. Jobs whose cost (pixels, say) is below a
// small threshold are not worth waking threads for and run on the caller alone.
void RunRows(WorkerPool* pool, RowJobFn run, const void* job, int32_t rows, int64_t cost);
