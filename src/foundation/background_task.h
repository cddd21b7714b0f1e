#ifndef VELDRIN_FOUNDATION_BACKGROUND_TASK_H_
#define VELDRIN_FOUNDATION_BACKGROUND_TASK_H_

#include <cstddef>

#if !defined(__EMSCRIPTEN__)
#include <pthread.h>
#endif

// A piece of work done on a thread of its own while the caller goes on, so
// that a second core shares the file work of a large compile. The thread
// blocks every signal: signals stay with the thread that handles them. Its
// stack is small and the work must allocate nothing, so that the thread
// takes next to none of the memory the caller goes on to need. A build
// without threads (the WebAssembly one) never starts one, and the caller
// does the work itself.
class BackgroundTask {
 public:
  // The stack of the thread: the work is a few system calls.
  static constexpr size_t kStackSize = size_t{64} << 10;

  BackgroundTask() = default;
  BackgroundTask(const BackgroundTask&) = delete;
  BackgroundTask& operator=(const BackgroundTask&) = delete;
  // Waits for the work started last.
  ~BackgroundTask() { Wait(); }

  // Waits for the work started before, then starts `work(context)` on a
  // thread of its own. Returns false, having started nothing, when no thread
  // can be had.
  bool Start(void (*work)(void* context), void* context);

  // Returns once the work started last is done.
  void Wait();

 private:
#if !defined(__EMSCRIPTEN__)
  // The thread's body: the work of the task at `task`.
  static void* Run(void* task);

  void (*work_)(void* context) = nullptr;
  void* context_ = nullptr;
  pthread_t thread_{};
  bool running_ = false;
#endif
};

#endif  // VELDRIN_FOUNDATION_BACKGROUND_TASK_H_
