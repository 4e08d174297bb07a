// Recognising an input file's kind by its first bytes.
#pragma once

// Number of leading bytes looked at.
constexpr int kFileKindHeadSize = 10;

// Reads the first kFileKindHeadSize bytes of path into head. False when the
// file cannot be opened or is shorter, and for anything but a regular file
// (a directory, FIFO or device is refused without waiting on it), so that
// no reader after this check is handed such a file.
bool file_head_read(const char* path, unsigned char head[kFileKindHeadSize]);

// The image type for image_open_file ("tiff", "png", "jpeg", "gif", "jb2"),
// or null for a kind the PDF writer cannot read.
const char* file_kind_image_type(const unsigned char head[kFileKindHeadSize]);

// True when the bytes begin like a TIFF file ("II" or "MM").
bool file_kind_is_tiff(const unsigned char head[kFileKindHeadSize]);
