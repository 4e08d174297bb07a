// The receiving end of the progress channel (platform/progress.h): the
// display binds the "ProgressDailog" socket and reads the posted messages.
#pragma once

#include <string>

struct ProgressListener;

// Binds the channel's socket, readable and writable by the owner only. Null
// when another display already listens there or the socket cannot be made;
// a socket left behind by a display that has ended is replaced.
ProgressListener* progress_listen();

// The descriptor to watch for waiting messages.
int progress_listener_fd(const ProgressListener* listener);

// Takes one waiting message without blocking: its number and two values.
// False when nothing waits.
bool progress_receive(ProgressListener* listener, int* message, std::string* first, std::string* second);

// Closes the socket and removes it (unless another display has taken its
// place meanwhile).
void progress_listener_close(ProgressListener* listener);
