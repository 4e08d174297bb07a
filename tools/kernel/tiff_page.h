// Reads the first page of a TIFF file as bilevel rows (1 = black), one row at
// a time where the file allows it, so that a page is not held whole. The
// common fax page is read by kernel's own reader; the rest by the
// libtiff-based module, loaded only then.
#pragma once

#include <string>

#include "tools/kernel/page_rows.h"

// Reads the page and hands it to rows. False (and error set to a message for
// the user) when the file cannot be read, is not a bilevel TIFF, or its page
// needs the module and the module cannot be loaded.
bool tiff_page_read(const std::string& path, const PageRows& rows, std::string& error);
