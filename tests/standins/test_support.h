// The stand-in tests use the shared helpers: temporary directories, child
// processes and small file utilities.
#pragma once

#include <cstdio>

#include "tests/support/test_support.h"

namespace standins_test {

using test_support::read_file;
using test_support::run;
using test_support::TempDir;
using test_support::write_file;

}  // namespace standins_test
