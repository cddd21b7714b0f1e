#include "foundation/background_task.h"

#if !defined(__EMSCRIPTEN__)
#include <signal.h>

bool BackgroundTask::Start(void (*work)(void* context), void* context) {
  Wait();
  work_ = work;
  context_ = context;
  // A thread made by the standard library has a stack as large as the main
  // thread's (8 MiB, commonly) and frees its state on the new thread when it
  // ends, which gives that thread a heap of its own (64 MiB of address
  // space): under a limit on the address space, either would take what the
  // compile goes on to need.
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kStackSize);
  // The new thread starts with the mask of the one that makes it.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  // Fails when no thread can be had (a limit on processes or on memory).
  running_ = pthread_create(&thread_, &attributes, Run, this) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  pthread_attr_destroy(&attributes);
  return running_;
}

void BackgroundTask::Wait() {
  if (!running_) return;
  pthread_join(thread_, nullptr);
  running_ = false;
}

void* BackgroundTask::Run(void* task) {
  const BackgroundTask& self = *static_cast<const BackgroundTask*>(task);
  self.work_(self.context_);
  return nullptr;
}

#else

bool BackgroundTask::Start(void (*)(void*), void*) {
  return false;
}

void BackgroundTask::Wait() {}

#endif
