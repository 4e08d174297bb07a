// Memory: every allocation goes through the caller's routines and is
// released; failed allocations and failed writes leave a failed document,
// never a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "core_test_util.h"

namespace {

// Counting routines; a nonzero fail_at makes that call (1-based) fail.
struct Counter {
  long calls = 0;
  long fail_at = 0;
  long allocations = 0;
  long foreign_frees = 0;
  std::set<void*> live;
};
Counter* counter = nullptr;

bool call_fails() { return ++counter->calls == counter->fail_at; }

void* count_alloc(PdfDoc*, size_t size, const char* caller) {
  EXPECT_STREQ(caller, " ");
  if (call_fails()) return nullptr;
  void* block = std::malloc(size ? size : 1);
  counter->live.insert(block);
  ++counter->allocations;
  return block;
}

void* count_realloc(PdfDoc*, void* block, size_t size, const char*) {
  if (call_fails()) return nullptr;
  counter->live.erase(block);
  void* grown = std::realloc(block, size);
  counter->live.insert(grown);
  return grown;
}

void count_free(PdfDoc*, void* block) {
  if (!counter->live.erase(block)) ++counter->foreign_frees;
  std::free(block);
}

struct HandlerLog {
  int calls = 0;
  int error_class = 0;
  std::string message;
  void* opaque = nullptr;
};
HandlerLog* handler_log = nullptr;

void log_handler(PdfDoc* doc, int error_class, const char* message) {
  if (!handler_log || !doc) return;
  ++handler_log->calls;
  handler_log->error_class = error_class;
  handler_log->message = message;
  handler_log->opaque = doc->opaque;
}

PdfDoc* doc_create_counting() {
  return doc_create_with_handlers(nullptr, count_alloc, count_realloc, count_free, nullptr);
}

// A document with compressed pages, a page larger than the first buffer,
// bookmarks and information. Returns doc_failed after close, or -1 when the
// handle could not be made.
int scenario_run(const std::string& path) {
  PdfDoc* doc = doc_create_counting();
  if (!doc) return -1;
  if (doc_open_file(doc, path.c_str()) != 1) {
    int failed = doc_failed(doc);
    doc_delete(doc);
    return failed ? 1 : -2;
  }
  info_set(doc, "Title", "Memory");
  info_set(doc, "Company", "Counted");
  for (int i = 0; i < 12; ++i) {
    page_begin(doc, 612, 792);
    gstate_save(doc);
    coords_scale(doc, 0.5f, 0.5f);
    gstate_restore(doc);
    if (i == 3) {
      // A long comment of pseudo-random characters hardly compresses: the
      // buffer has to grow.
      std::string noise(150000, '%');
      unsigned state = 12345;
      for (size_t k = 1; k + 1 < noise.size(); ++k)
        noise[k] = static_cast<char>(' ' + ((state = state * 1103515245u + 12345u) >> 16) % 95);
      noise.back() = '\n';
      out_write(doc, noise.data(), noise.size());
    }
    bookmark_add(doc, "Page", 0, 0);
    page_end(doc);
  }
  doc_close(doc);
  int failed = doc_failed(doc);
  doc_delete(doc);
  return failed;
}

TEST(Memory, CallerRoutinesSeeEveryAllocationAndRelease) {
  TempDir dir;
  Counter count;
  counter = &count;
  EXPECT_EQ(scenario_run(dir.file("counted.pdf")), 0);
  EXPECT_TRUE(count.live.empty()) << count.live.size() << " blocks not released";
  EXPECT_EQ(count.foreign_frees, 0);
  // The handle, the tables, the copies and zlib's state (made once and
  // kept from stream to stream).
  EXPECT_GT(count.allocations, 12);
  std::string check;
  EXPECT_TRUE(qpdf_check_clean(dir.file("counted.pdf"), &check)) << check;

  // A document deleted while open releases everything too.
  Counter open_count;
  counter = &open_count;
  PdfDoc* doc = doc_create_counting();
  ASSERT_EQ(doc_open_file(doc, dir.file("open.pdf").c_str()), 1);
  page_begin(doc, 100, 100);
  bookmark_add(doc, "x", 0, 0);
  info_set(doc, "Author", "a");
  doc_delete(doc);
  EXPECT_TRUE(open_count.live.empty());
  EXPECT_EQ(open_count.foreign_frees, 0);
  counter = nullptr;
}

TEST(Memory, EveryFailedAllocationLeavesAFailedDocument) {
  TempDir dir;
  Counter total;
  counter = &total;
  ASSERT_EQ(scenario_run(dir.file("full.pdf")), 0);
  const long calls = total.calls;
  ASSERT_GT(calls, 20);

  for (long k = 1; k <= calls; ++k) {
    SCOPED_TRACE("failing call " + std::to_string(k));
    Counter count;
    count.fail_at = k;
    counter = &count;
    std::string path = dir.file("fail.pdf");
    std::remove(path.c_str());
    int result = scenario_run(path);
    if (k == 1) {
      EXPECT_EQ(result, -1);  // the handle itself
    } else {
      EXPECT_EQ(result, 1);
      // Nothing is written after the failure: no trailer.
      EXPECT_EQ(file_read(path).find("%%EOF"), std::string::npos);
    }
    EXPECT_TRUE(count.live.empty()) << count.live.size() << " blocks not released";
    EXPECT_EQ(count.foreign_frees, 0);
  }
  counter = nullptr;
}

TEST(Memory, FailedHandleAllocationCallsTheErrorHandler) {
  Counter count;
  count.fail_at = 1;
  counter = &count;
  HandlerLog log;
  handler_log = &log;
  int marker = 0;
  EXPECT_EQ(doc_create_with_handlers(log_handler, count_alloc, count_realloc, count_free, &marker), nullptr);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.error_class, PDF_ERR_MEMORY);
  EXPECT_EQ(log.message, "out of memory for the document handle");
  EXPECT_EQ(log.opaque, &marker);
  handler_log = nullptr;
  counter = nullptr;

  // An allocator without its partners is refused.
  EXPECT_EQ(doc_create_with_handlers(nullptr, count_alloc, nullptr, count_free, nullptr), nullptr);
}

TEST(Memory, FailedWriteMarksTheDocumentFailed) {
  ErrorRecorder errors;
  PdfDoc* doc = doc_create_recording(&errors);
  ASSERT_EQ(doc_open_file(doc, "/dev/full"), 1);
  EXPECT_EQ(doc_failed(doc), 0);
  page_begin(doc, 612, 792);
  page_end(doc);  // the flush fails
  EXPECT_NE(doc_failed(doc), 0);
  EXPECT_EQ(errors.count(PDF_ERR_IO), 1);
  page_begin(doc, 612, 792);  // does nothing now
  EXPECT_EQ(doc->page_count, 1);
  doc_close(doc);
  EXPECT_NE(doc_failed(doc), 0);  // still readable after close
  EXPECT_EQ(errors.count(PDF_ERR_IO), 1);

  // The next open starts clean.
  TempDir dir;
  std::string path = dir.file("after.pdf");
  ASSERT_EQ(doc_open_file(doc, path.c_str()), 1);
  EXPECT_EQ(doc_failed(doc), 0);
  page_begin(doc, 612, 792);
  page_end(doc);
  doc_close(doc);
  EXPECT_EQ(doc_failed(doc), 0);
  doc_delete(doc);
  EXPECT_EQ(pdf_parse_file(path).error, "");
}

}  // namespace
