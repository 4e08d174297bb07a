// The progress channel's receiving end against the engine's sending end:
// messages arrive whole, the socket is the owner's only, a second display
// is refused while the first listens, and a socket left behind is replaced.
#include "platform/progress.h"
#include "platform/progress_listen.h"

#include <gtest/gtest.h>
#include <memory>

#include "tests/support/test_support.h"

#include <filesystem>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class ProgressListenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_ = std::make_unique<test_support::TempDir>("progress_listen");
    dir_ = temp_->str();
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime) saved_ = runtime;
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    temp_.reset();
  }
  std::unique_ptr<test_support::TempDir> temp_;
  std::string dir_;
  std::string saved_;
};

TEST_F(ProgressListenTest, ReceivesWhatTheEngineSends) {
  ProgressListener* listener = progress_listen();
  ASSERT_NE(listener, nullptr);
  struct stat info {};
  ASSERT_EQ(lstat(progress_socket_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  ProgressWindow* window = progress_window_find();
  ASSERT_NE(window, nullptr);
  progress_post(window, 1931, "/in/a\tb.tif", "/out/all.pdf");
  progress_post(window, 1927, "50", "0");
  progress_window_close(window);

  int message = 0;
  std::string first, second;
  ASSERT_TRUE(progress_receive(listener, &message, &first, &second));
  EXPECT_EQ(message, 1931);
  EXPECT_EQ(first, "/in/a");  // a tab in a value splits it: the rest goes on
  ASSERT_TRUE(progress_receive(listener, &message, &first, &second));
  EXPECT_EQ(message, 1927);
  EXPECT_EQ(first, "50");
  EXPECT_FALSE(progress_receive(listener, &message, &first, &second));

  // Only one display at a time.
  EXPECT_EQ(progress_listen(), nullptr);
  progress_listener_close(listener);
  EXPECT_FALSE(std::filesystem::exists(progress_socket_path()));
  EXPECT_EQ(progress_window_find(), nullptr);
}

TEST_F(ProgressListenTest, ReplacesASocketNobodyListensOn) {
  const std::string path = progress_socket_path();
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);  // the file stays, nobody behind it

  ProgressListener* listener = progress_listen();
  ASSERT_NE(listener, nullptr);
  progress_listener_close(listener);
}

}  // namespace
