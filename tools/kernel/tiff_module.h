// The libtiff-based page reader, built as a module of its own
// (libkerneltiff.so beside the kernel program) so that kernel starts without
// libtiff and the libraries it pulls in; kernel loads it only for the pages
// its own reader hands over. One C entry point; no exception crosses it.
#pragma once

#include <cstddef>

#include "tools/kernel/page_rows.h"

// The module's file name, looked for in the kernel program's own directory.
#define KERNEL_TIFF_MODULE "libkerneltiff.so"
#define KERNEL_TIFF_ENTRY "kernel_tiff_read"

extern "C" {
// Reads the first page of the TIFF file at path and hands it to rows.
// Returns 0 on success; otherwise writes a message for the user (at most
// error_size bytes, terminated) and returns non-zero.
typedef int (*KernelTiffRead)(const char* path, const PageRows* rows, char* error, size_t error_size);
int kernel_tiff_read(const char* path, const PageRows* rows, char* error, size_t error_size);
}
