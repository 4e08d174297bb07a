// The heap and the zero-initialised data of this short-lived program, made
// present up front.
#pragma once

#include <cstddef>

// Makes the program's zero-initialised data (the run decoder's code tables
// among them) and the first bytes of heap it will use present, one system
// call each, and keeps malloc from handing memory back or mapping blocks of its
// own below that size: the program then takes no page fault per page it
// first touches, which costs far more than its work on a page. Does nothing
// where the system cannot do it.
void heap_prefault(size_t bytes);
