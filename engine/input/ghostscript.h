// PDF input: a PDF file is passed through Ghostscript's PDF writer.
#pragma once

#include <string>

// True when the run is a PDF rewrite: the only input (input_count inputs,
// last_argument the last of them) has the extension ".pdf", without regard
// to case. A PDF among other inputs is converted like any other input.
bool pdf_rewrite_wanted(int input_count, const char* last_argument);

// The Ghostscript command line that rewrites input_pdf into output_path.
// Ghostscript is "lib/gs" beside the engine when present, else "gs" as the
// program search finds it. Both paths are given absolute, so that neither
// can be read as a device ("%pipe%", "|") or an argument file ("@"); "%" in
// the output is doubled (Ghostscript would read it as a page-number format);
// the input is named by "-f", never as an option. "" when a path cannot be
// made absolute.
std::string ghostscript_command_line(const std::string& input_pdf, const std::string& output_path);

// Rewrites input_pdf into output_path. Ghostscript writes a temporary file
// beside the output, which replaces the output only when Ghostscript
// succeeded (an existing output is never left cut short; a symbolic link
// and the permission bits stay). Returns 0 when the output was written, 1
// when it was not (reported with "cannot open output file %s.\n" when the
// output cannot be made, else with "[failed] %s\n" and the input path), -1
// when an argument is unusable. Ghostscript is waited for up to wait_ms;
// the lines go to messages.
struct MessageSink;
int render_pdf(const char* input_pdf, const char* output_path, MessageSink* messages, int wait_ms);
