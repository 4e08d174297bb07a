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
