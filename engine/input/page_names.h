// How the files of one page are named: the page files a split input leaves
// ("NAME_pg_0.tif", ...), the name a page shows in messages and bookmarks,
// and the files that stand beside a page or its input (".bk0" marker, the
// OCR program's by-products).
#pragma once

#include <string>

// The path's directory and name without its extension, followed by "_pg_";
// page file i of a split input is this base, i and ".tif".
std::string page_base_name(const std::string& path);

// The name under which the pages of a multi-page input appear in messages and
// bookmarks: the input path alone when it has one page, else the path
// followed by "(page:%d)" with the page index from 0.
std::string page_display_name(const std::string& input, int index, int page_count);

// The name of the input that a page file's name (without directory or
// extension) comes from: the name cut at its first "_pg_0"; the name itself
// when it holds none.
std::string page_input_name(const std::string& page_name);

// The marker that stands for a whole input beside page file path: the
// input's name (page_input_name) with the extension ".bk0", in the page's
// directory.
std::string page_marker_name(const std::string& path);

// What the OCR program may leave beside a page image, by extension: its
// replacement image and its by-products. Removed with the page when the run
// made them.
constexpr const char* kOcrByProducts[] = {".BKI", ".pst", ".PST"};
