// The progress channel: messages posted to a watching progress display (a
// window titled "ProgressDailog" in the original design). Here the display is
// a Unix datagram socket named "ProgressDailog" in $XDG_RUNTIME_DIR (in the
// data root when that variable is unset); each message is one datagram of
// tab-separated UTF-8 text: number, first value, second value.
#pragma once

#include <string>

struct ProgressWindow;

// The path of the display's socket.
std::string progress_socket_path();

// Connects to the display. Null when there is none (no socket, or nobody
// accepts the connection). Release with progress_window_close.
ProgressWindow* progress_window_find();

// Posts one message; never blocks. A message that cannot be sent is dropped.
void progress_post(ProgressWindow* window, int message, const std::string& first, const std::string& second);

void progress_window_close(ProgressWindow* window);
