#ifndef VELDRIN_FOUNDATION_BACKGROUND_TASK_H_
#define VELDRIN_FOUNDATION_BACKGROUND_TASK_H_

#if !defined(__EMSCRIPTEN__)
#include <thread>
#endif

// A piece of work done on a thread of its own while the caller goes on, so
// that a second core shares the file work of a large compile. The thread
// blocks every signal: signals stay with the thread that handles them. A
// build without threads (the WebAssembly one) never starts one, and the
// caller does the work itself.
class BackgroundTask {
 public:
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
  std::thread thread_;
#endif
};

#endif  // VELDRIN_FOUNDATION_BACKGROUND_TASK_H_
