// The helpers shared by the test suites: temporary directories, files,
// running real child processes, looking at PDFs with real readers, fixture
// files, fault injection and an engine sandbox.
#pragma once

#include "tests/support/engine_sandbox.h"
#include "tests/support/fault.h"
#include "tests/support/files.h"
#include "tests/support/pdf_check.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiff_fixture.h"

// Suites written when these helpers were one header get what it brought in.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
