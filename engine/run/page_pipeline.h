// Pages in flight: the costly part of each page (splitting, conversion,
// cleaning, OCR, JBIG2) is prepared ahead on worker threads, while the
// pages are placed in the document one by one, in the order they were
// submitted, on the thread that submits them (the run's thread, the only
// one that touches the document).
//
// At most `jobs` pages are submitted and not yet placed at once, so memory
// and temporary disk are bounded by that many pages. With one job there are
// no worker threads at all: every page is prepared and placed at once, when
// it is submitted.
//
// All calls but the preparation itself are made on the run's thread.
#pragma once

#include <functional>
#include <string>

struct PagePipeline;

// A pipeline for up to jobs pages in flight (1 or less: none ahead).
PagePipeline* pipeline_create(int jobs);

// Stops the workers once their current preparations end and waits for
// them; pages not placed are dropped (their closures are destroyed on this
// thread, which lets their owners clean up). Null is allowed.
void pipeline_delete(PagePipeline* pipeline);

// Submits one page: prepare runs on a worker (may be empty), place runs
// on this thread after every page submitted before it has been placed.
// Places the oldest pages first while jobs pages are in flight. key names
// files the page uses (see pipeline_drain_key); "" for none.
void pipeline_submit(PagePipeline* pipeline, std::function<void()> prepare, std::function<void()> place,
                     const std::string& key = std::string());

// Submits one page that has nothing to prepare ahead (or was prepared
// already): place runs on this thread after every page submitted before it
// has been placed, at once when none is in flight. No worker is woken for
// it.
void pipeline_submit_ready(PagePipeline* pipeline, std::function<void()> place);

// Runs action on this thread after every page submitted so far has been
// placed: at once when none is in flight. Messages and progress reports of
// the run's thread go this way, so that they keep their place among the
// pages' own lines.
void pipeline_after(PagePipeline* pipeline, std::function<void()> action);

// Places every page in flight.
void pipeline_drain(PagePipeline* pipeline);

// Places pages until none submitted with key is in flight: for a page
// whose files would take the same names as theirs.
void pipeline_drain_key(PagePipeline* pipeline, const std::string& key);

// The number of pages in flight.
int pipeline_in_flight(const PagePipeline* pipeline);
