// The JBIG2 compressor's side of the engine: the XML settings file it is
// started with.
#pragma once

#include <string>

// Writes the compressor's settings file, asking for lossy (lossless false) or
// lossless JBIG2 coding. When path is empty a new temporary file "~vtp*.pec"
// is created first (make_temp_name: in directory, recorded as the run's)
// and its name stored in path; an existing file at path is
// replaced. Lines end with CR LF. Returns false when the file cannot be made
// or written.
bool write_enhancer_settings(std::string& path, bool lossless, const std::string& directory);
