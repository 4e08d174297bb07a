// PDF input: a PDF file is passed through Ghostscript's PDF writer.
#pragma once

// Rewrites input_pdf into output_path. Returns 0 when Ghostscript was run, 1
// when it could not be run, -1 when an argument is unusable.
int render_pdf(const char* input_pdf, const char* output_path);
