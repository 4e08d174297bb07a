// PDF input: a PDF file is passed through Ghostscript's PDF writer.
#pragma once

#include <string>

// The Ghostscript command line that rewrites input_pdf into output_path.
// Ghostscript is "lib/gs" beside the engine when present, else "gs" as the
// program search finds it.
std::string ghostscript_command_line(const std::string& input_pdf, const std::string& output_path);

// Rewrites input_pdf into output_path. Returns 0 when Ghostscript was run, 1
// when it could not be run, -1 when an argument is unusable. A run that could
// not be made or that Ghostscript ended with an error is reported with
// "[failed] %s\n" and the input path.
int render_pdf(const char* input_pdf, const char* output_path);
