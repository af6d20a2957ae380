// Processor affinity and priority of the calling thread (worker pool and sound threads).
#include "platform/platform.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

bool PinCurrentThreadToProcessor(int processor) {
#if defined(__linux__)
  if (processor < 0 || processor >= CPU_SETSIZE) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
#else
  (void)processor;
  return false;
#endif
}

bool LowerCurrentThreadPriority() {
#if defined(__linux__)
  // Linux keeps a nice value per thread: one step below the process's own.
  auto tid = static_cast<id_t>(syscall(SYS_gettid));
  int current = getpriority(PRIO_PROCESS, tid);
  return setpriority(PRIO_PROCESS, tid, current + 1) == 0;
#else
  return false;
#endif
}
