// Processor affinity of the calling thread (worker pool threads).
#include "platform/platform.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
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
