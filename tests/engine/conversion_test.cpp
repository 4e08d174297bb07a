// Conversions inside one process: run_engine called twice in a row and from
// two threads at once, with different options. Each run must write the same
// document the vorlent program writes for its command line (apart from the
// document ID and the dates), keep its own page numbers and its own message
// lines, and leave nothing behind in the temporary directory.
#include "engine/run/run_engine.h"

#include "platform/tempfile.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using test_support::read_file;

namespace {

// One conversion: its name, its options and its inputs (sample files).
struct Job {
  std::string name;
  std::vector<std::string> options;
  std::vector<std::string> inputs;
  std::vector<std::string> bookmarks;  // expected, in page order
  std::string info_line;               // a line pdfinfo must show
  std::string size_line;               // pdfinfo's size line of page 1
};

const Job kJobs[] = {
    {"a",
     {"-t", "Title A", "-b", "5", "-r", "-1"},
     {"letter-g3.tif", "letter-g4.tif", "chart.png"},
     {"Page 5", "Page 6", "Page 7"},
     "Title:           Title A",
     ""},
    {"b",
     {"-a", "Author B", "-b", "10", "-f", "600x800", "-v"},
     {"photo.jpg", "granite-lzw.tif"},
     {"Page 10", "Page 11"},
     "Author:          Author B",
     "600 x 800 pts"},
};

class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The engine's own lines are its only output.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    for (const char* sub : {"data", "home", "config", "in", "reference"}) fs::create_directory(dir_.path() / sub);
    setenv("LUMETRA_ROOT", dir_.file("data").c_str(), 1);
    setenv("HOME", dir_.file("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    for (const auto& entry : fs::directory_iterator(SAMPLES_DIR))
      fs::copy_file(entry.path(), dir_.path() / "in" / entry.path().filename());
  }

  std::string input(const std::string& name) const { return dir_.file("in/" + name); }
  std::string output(const std::string& folder, const Job& job) const {
    return dir_.file(folder + "/" + job.name + ".pdf");
  }

  // The command line of job, writing into folder (its log beside the PDF).
  std::vector<std::string> arguments(const Job& job, const std::string& folder) const {
    std::vector<std::string> args = {"vorlent", "-l", dir_.file(folder + "/" + job.name + ".log")};
    args.insert(args.end(), job.options.begin(), job.options.end());
    args.push_back("-o");
    args.push_back(output(folder, job));
    for (const std::string& name : job.inputs) args.push_back(input(name));
    return args;
  }

  // run_engine in this process.
  int convert_here(const Job& job, const std::string& folder) const {
    std::vector<std::string> args = arguments(job, folder);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return run_engine(static_cast<int>(args.size()), argv.data());
  }

  // The same command line given to the vorlent program.
  void convert_by_program(const Job& job) const {
    std::vector<std::string> args = arguments(job, "reference");
    args[0] = VORLENT_PATH;
    ASSERT_EQ(test_support::run(args, nullptr, {}, "", 120000), 0) << job.name;
  }

  // Checks what run_engine wrote into folder for job.
  void expect_right(const Job& job, const std::string& folder) const {
    SCOPED_TRACE(folder + "/" + job.name);
    const std::string pdf = output(folder, job);
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(test_support::pdf_without_id_and_dates(read_file(pdf)), test_support::pdf_without_id_and_dates(read_file(output("reference", job))));

    std::string check;
    EXPECT_EQ(test_support::run({"qpdf", "--check", pdf}, &check), 0) << check;
    std::string info;
    ASSERT_EQ(test_support::run({"pdfinfo", "-f", "1", "-l", "1", pdf}, &info), 0) << info;
    EXPECT_NE(info.find("Pages:           " + std::to_string(job.inputs.size()) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find(job.info_line + "\n"), std::string::npos) << info;
    if (!job.size_line.empty()) {
      EXPECT_NE(info.find(job.size_line), std::string::npos) << info;
    }

    // Its own page numbers: another run's pages did not advance them.
    std::string outline;
    ASSERT_EQ(test_support::run({"mutool", "show", pdf, "outline"}, &outline), 0) << outline;
    size_t at = 0;
    for (const std::string& title : job.bookmarks) {
      at = outline.find(title, at);
      EXPECT_NE(at, std::string::npos) << title << " in\n" << outline;
    }

    // Its own lines, and only its own.
    std::string expected;
    for (const std::string& name : job.inputs) expected += "[OK] " + input(name) + "\n";
    std::string log = read_file(dir_.file(folder + "/" + job.name + ".log"));
    EXPECT_TRUE(log.starts_with(expected)) << log;
    EXPECT_NE(log.find("TickCount = ", expected.size()), std::string::npos) << log;
  }

  // Nothing of a finished conversion is left in the process's private
  // directory, nor beside the inputs.
  void expect_nothing_left() const {
    const std::string run = run_directory();
    ASSERT_FALSE(run.empty());
    for (const auto& entry : fs::recursive_directory_iterator(run)) ADD_FAILURE() << entry.path();
    size_t inputs = 0;
    for (const auto& entry : fs::directory_iterator(SAMPLES_DIR)) inputs += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(dir_.path() / "in"), fs::directory_iterator())),
              inputs);
  }

  test_support::TempDir dir_{"conversion-test"};
};

TEST_F(ConversionTest, TwoConversionsOneAfterTheOther) {
  for (const Job& job : kJobs) convert_by_program(job);
  fs::create_directory(dir_.path() / "one");
  for (const Job& job : kJobs) ASSERT_EQ(convert_here(job, "one"), 0) << job.name;
  for (const Job& job : kJobs) expect_right(job, "one");
  // Once more, after the first two: nothing of them carries over.
  fs::create_directory(dir_.path() / "two");
  for (const Job& job : kJobs) ASSERT_EQ(convert_here(job, "two"), 0) << job.name;
  for (const Job& job : kJobs) expect_right(job, "two");
  expect_nothing_left();
}

TEST_F(ConversionTest, TwoConversionsAtOnceOnTwoThreads) {
  for (const Job& job : kJobs) convert_by_program(job);
  // A few rounds, so that the two runs overlap in more than one place.
  for (int round = 0; round < 3; ++round) {
    const std::string folder = "round" + std::to_string(round);
    fs::create_directory(dir_.path() / folder);
    int codes[2] = {-1, -1};
    std::thread first([&] { codes[0] = convert_here(kJobs[0], folder); });
    std::thread second([&] { codes[1] = convert_here(kJobs[1], folder); });
    first.join();
    second.join();
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], 0);
    for (const Job& job : kJobs) expect_right(job, folder);
  }
  expect_nothing_left();
}

}  // namespace
