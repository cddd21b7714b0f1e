#include "foundation/background_task.h"

#if !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <signal.h>

#include <new>
#include <system_error>

bool BackgroundTask::Start(void (*work)(void* context), void* context) {
  Wait();
  // The new thread starts with the mask of the one that makes it.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  try {
    thread_ = std::thread(work, context);
  } catch (const std::system_error&) {
    // No thread to be had (a limit on processes or on memory).
  } catch (const std::bad_alloc&) {
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread_.joinable();
}

void BackgroundTask::Wait() {
  if (thread_.joinable()) thread_.join();
}

#else

bool BackgroundTask::Start(void (*)(void*), void*) {
  return false;
}

void BackgroundTask::Wait() {}

#endif
