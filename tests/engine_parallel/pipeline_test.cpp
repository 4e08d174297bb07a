// The page pipeline on its own: pages are placed in the order they were
// submitted, on the submitting thread, however long each preparation takes;
// never more than the job count are in flight; actions queued between pages
// keep their place; a pipeline deleted with pages in flight waits for its
// workers and drops the rest.
#include "engine/run/page_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Record {
  std::mutex lock;
  std::vector<std::string> events;  // placement and action order
  std::atomic<int> preparing{0};
  std::atomic<int> most_preparing{0};
  void add(const std::string& event) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(event);
  }
};

// Preparations of uneven length, later pages often finishing first.
void prepare_page(Record* record, int page) {
  int now = ++record->preparing;
  int most = record->most_preparing.load();
  while (now > most && !record->most_preparing.compare_exchange_weak(most, now)) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds((7 - page % 7) * 3));
  --record->preparing;
}

std::vector<std::string> expected_events(int pages) {
  std::vector<std::string> events;
  for (int page = 0; page < pages; ++page) {
    events.push_back("place " + std::to_string(page));
    if (page % 5 == 4) events.push_back("after " + std::to_string(page));
  }
  return events;
}

TEST(PagePipeline, PlacesInSubmissionOrderWithAtMostJobsInFlight) {
  for (int jobs : {1, 2, 3, 8}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    Record record;
    const std::thread::id run_thread = std::this_thread::get_id();
    bool placed_elsewhere = false;
    int most_in_flight = 0;
    PagePipeline* pipeline = pipeline_create(jobs);
    constexpr int kPages = 40;
    for (int page = 0; page < kPages; ++page) {
      pipeline_submit(
          pipeline, [&record, page] { prepare_page(&record, page); },
          [&, page] {
            placed_elsewhere = placed_elsewhere || std::this_thread::get_id() != run_thread;
            record.add("place " + std::to_string(page));
          });
      most_in_flight = std::max(most_in_flight, pipeline_in_flight(pipeline));
      if (page % 5 == 4) pipeline_after(pipeline, [&record, page] { record.add("after " + std::to_string(page)); });
    }
    pipeline_drain(pipeline);
    EXPECT_EQ(pipeline_in_flight(pipeline), 0);
    pipeline_delete(pipeline);

    EXPECT_EQ(record.events, expected_events(kPages));
    EXPECT_FALSE(placed_elsewhere);
    EXPECT_LE(most_in_flight, jobs);
    EXPECT_LE(record.most_preparing.load(), jobs);
    // One job: nothing ahead, every page placed as it is submitted.
    if (jobs == 1) {
      EXPECT_EQ(most_in_flight, 0);
    } else {
      EXPECT_GT(record.most_preparing.load(), 1) << "no two pages were ever prepared at once";
    }
  }
}

// Pages submitted ready take their turn among pages prepared ahead, also
// when a ready page reaches the front before a worker came to it; with
// nothing ahead of it a ready page is placed at once.
TEST(PagePipeline, ReadyPagesKeepTheirPlace) {
  struct Case {
    const char* name;
    bool (*ready)(int page);
  };
  const Case cases[] = {
      {"every third", [](int page) { return page % 3 == 1; }},
      {"runs of ready pages", [](int page) { return page % 10 >= 4; }},
      {"all ready", [](int) { return true; }},
  };
  for (const Case& c : cases) {
    for (int jobs : {2, 3}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      Record record;
      const std::thread::id run_thread = std::this_thread::get_id();
      bool placed_elsewhere = false;
      int most_in_flight = 0;
      PagePipeline* pipeline = pipeline_create(jobs);
      constexpr int kPages = 40;
      for (int page = 0; page < kPages; ++page) {
        auto place = [&, page] {
          placed_elsewhere = placed_elsewhere || std::this_thread::get_id() != run_thread;
          record.add("place " + std::to_string(page));
        };
        if (c.ready(page))
          pipeline_submit_ready(pipeline, place);
        else
          pipeline_submit(pipeline, [&record, page] { prepare_page(&record, page); }, place);
        most_in_flight = std::max(most_in_flight, pipeline_in_flight(pipeline));
        if (page % 5 == 4) pipeline_after(pipeline, [&record, page] { record.add("after " + std::to_string(page)); });
      }
      pipeline_drain(pipeline);
      pipeline_delete(pipeline);
      EXPECT_EQ(record.events, expected_events(kPages));
      EXPECT_FALSE(placed_elsewhere);
      EXPECT_LE(most_in_flight, jobs);
      if (std::string(c.name) == "all ready") {
        EXPECT_EQ(most_in_flight, 0);
      }
    }
  }
}

// Pages that share files are never in flight together; others are.
TEST(PagePipeline, DrainByKeyPlacesOnlyUpToTheLastPageOfThatKey) {
  PagePipeline* pipeline = pipeline_create(4);
  std::vector<int> placed;
  std::atomic<bool> release{false};
  auto wait = [&release] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  pipeline_submit(pipeline, wait, [&] { placed.push_back(0); }, "a");
  pipeline_submit(pipeline, wait, [&] { placed.push_back(1); }, "b");
  pipeline_submit(pipeline, wait, [&] { placed.push_back(2); });
  EXPECT_EQ(pipeline_in_flight(pipeline), 3);
  release = true;
  pipeline_drain_key(pipeline, "a");
  EXPECT_EQ(placed, std::vector<int>{0});
  pipeline_drain_key(pipeline, "c");
  EXPECT_EQ(placed, std::vector<int>{0});
  pipeline_drain_key(pipeline, "b");
  EXPECT_EQ(placed, (std::vector<int>{0, 1}));
  pipeline_drain(pipeline);
  EXPECT_EQ(placed, (std::vector<int>{0, 1, 2}));
  pipeline_delete(pipeline);
}

// Deleted with pages in flight: running preparations end, pages not
// started never start, nothing is placed, and every page's closures are
// let go (their owners clean up there).
TEST(PagePipeline, DeleteWithPagesInFlightDropsThemAndJoinsTheWorkers) {
  auto owner = std::make_shared<int>(0);
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  bool placed = false;
  PagePipeline* pipeline = pipeline_create(3);
  for (int page = 0; page < 3; ++page) {
    pipeline_submit(
        pipeline,
        [owner, &started, &finished] {
          ++started;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          ++finished;
        },
        [owner, &placed] { placed = true; });
  }
  while (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  pipeline_delete(pipeline);
  EXPECT_FALSE(placed);
  EXPECT_EQ(started.load(), finished.load()) << "a worker outlived the pipeline";
  EXPECT_EQ(owner.use_count(), 1);
}

}  // namespace
