// Pages in flight: an ordered list of pages, prepared by worker threads in
// submission order and placed by the run's thread in the same order.
#include "engine/run/page_pipeline.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

struct PageTask {
  std::function<void()> prepare;                   // on a worker
  std::function<void()> place;                     // on the run's thread, in order
  std::vector<std::function<void()>> after;        // run-thread actions queued behind the page
  std::string key;                                 // the files it uses ("" none)
  bool prepared = false;                           // prepare has returned (under the lock)
};

}  // namespace

struct PagePipeline {
  int jobs = 1;
  std::mutex lock;
  std::condition_variable work_ready;  // a task to start, or stopping
  std::condition_variable task_done;   // a preparation ended
  // The pages in flight, oldest first; tasks[started..] wait for a worker.
  // A page submitted ready is counted started once every page before it
  // is; a worker that comes to one not yet counted passes it over.
  std::deque<std::unique_ptr<PageTask>> tasks;
  size_t started = 0;
  bool stopping = false;
  std::vector<std::thread> workers;
};

namespace {

void worker_loop(PagePipeline* pipeline) {
  std::unique_lock<std::mutex> guard(pipeline->lock);
  for (;;) {
    pipeline->work_ready.wait(guard,
                              [pipeline] { return pipeline->stopping || pipeline->started < pipeline->tasks.size(); });
    if (pipeline->stopping) return;
    // Tasks start strictly in submission order: a page waiting for an
    // earlier page's turn (a TIFF split page by page) never waits for one
    // that has not started.
    PageTask* task = pipeline->tasks[pipeline->started++].get();
    if (task->prepared) continue;  // submitted ready
    guard.unlock();
    // Nothing may leave a worker: the page is then placed as its owner
    // finds it (not prepared, so reported as failed).
    try {
      if (task->prepare) task->prepare();
    } catch (...) {
    }
    guard.lock();
    task->prepared = true;
    pipeline->task_done.notify_all();
  }
}

// Places the oldest page once it is prepared, then runs what was queued
// behind it.
void place_oldest(PagePipeline* pipeline) {
  std::unique_ptr<PageTask> task;
  {
    std::unique_lock<std::mutex> guard(pipeline->lock);
    pipeline->task_done.wait(guard, [pipeline] { return pipeline->tasks.front()->prepared; });
    task = std::move(pipeline->tasks.front());
    pipeline->tasks.pop_front();
    // A ready page at the front may not have been counted started yet.
    if (pipeline->started > 0) --pipeline->started;
  }
  if (task->place) task->place();
  for (auto& action : task->after) action();
}

// Starts one more worker while there are fewer than pages in flight.
void workers_grow(PagePipeline* pipeline) {
  if (pipeline->workers.size() >= pipeline->tasks.size()) return;
  pipeline->workers.emplace_back(worker_loop, pipeline);
}

}  // namespace

PagePipeline* pipeline_create(int jobs) {
  auto* pipeline = new PagePipeline;
  pipeline->jobs = jobs < 1 ? 1 : jobs;
  return pipeline;
}

void pipeline_delete(PagePipeline* pipeline) {
  if (!pipeline) return;
  {
    std::lock_guard<std::mutex> guard(pipeline->lock);
    pipeline->stopping = true;
  }
  pipeline->work_ready.notify_all();
  for (std::thread& worker : pipeline->workers) worker.join();
  delete pipeline;
}

void pipeline_submit(PagePipeline* pipeline, std::function<void()> prepare, std::function<void()> place,
                     const std::string& key) {
  if (!pipeline || pipeline->jobs <= 1) {
    // One page at a time: nothing is ever in flight.
    if (prepare) prepare();
    if (place) place();
    return;
  }
  while (static_cast<int>(pipeline->tasks.size()) >= pipeline->jobs) place_oldest(pipeline);
  auto task = std::make_unique<PageTask>();
  task->prepare = std::move(prepare);
  task->place = std::move(place);
  task->key = key;
  {
    std::lock_guard<std::mutex> guard(pipeline->lock);
    pipeline->tasks.push_back(std::move(task));
  }
  workers_grow(pipeline);
  pipeline->work_ready.notify_one();
}

void pipeline_submit_ready(PagePipeline* pipeline, std::function<void()> place) {
  if (!pipeline || pipeline->tasks.empty()) {
    if (place) place();
    return;
  }
  while (static_cast<int>(pipeline->tasks.size()) >= pipeline->jobs) place_oldest(pipeline);
  if (pipeline->tasks.empty()) {
    if (place) place();
    return;
  }
  auto task = std::make_unique<PageTask>();
  task->place = std::move(place);
  task->prepared = true;
  std::lock_guard<std::mutex> guard(pipeline->lock);
  if (pipeline->started == pipeline->tasks.size()) ++pipeline->started;
  pipeline->tasks.push_back(std::move(task));
}

void pipeline_after(PagePipeline* pipeline, std::function<void()> action) {
  if (!action) return;
  if (!pipeline || pipeline->tasks.empty()) {
    action();
    return;
  }
  // Only this thread adds to the list or runs it; the worker never looks
  // at it.
  pipeline->tasks.back()->after.push_back(std::move(action));
}

void pipeline_drain(PagePipeline* pipeline) {
  while (pipeline && !pipeline->tasks.empty()) place_oldest(pipeline);
}

void pipeline_drain_key(PagePipeline* pipeline, const std::string& key) {
  if (!pipeline || key.empty()) return;
  for (;;) {
    bool found = false;
    for (const auto& task : pipeline->tasks) found = found || task->key == key;
    if (!found) return;
    place_oldest(pipeline);
  }
}

int pipeline_in_flight(const PagePipeline* pipeline) {
  return pipeline ? static_cast<int>(pipeline->tasks.size()) : 0;
}
