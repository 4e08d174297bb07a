// kernel: compresses a bilevel TIFF page into a one-image PDF whose image is
// coded losslessly with JBIG2 (a generic region with arithmetic coding).
//
//   kernel [-f settings.pec] [-o output.pdf] page.tif
//
// The settings file is the XML file the engine writes; the coder is always
// lossless, so its compression settings only need to be well formed. Without
// -o the output is the page's name with the extension ".pdf".

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "tools/kernel/generic_region.h"
#include "tools/kernel/heap.h"
#include "tools/kernel/jbig2_stream.h"
#include "tools/kernel/pdf_file.h"
#include "tools/kernel/tiff_page.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int usage(const char* why) {
    if (why) std::fprintf(stderr, "kernel: %s\n", why);
    std::fprintf(stderr, "usage: kernel [-f settings.pec] [-o output.pdf] page.tif\n");
    return kExitUsage;
}

int failed(const std::string& why) {
    std::fprintf(stderr, "kernel: %s\n", why.c_str());
    return kExitFailed;
}

// Checks that the settings file can be read and is a compressor settings file.
// Read with stdio: a stream would set up the whole locale machinery first.
bool settings_check(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot read settings file " + path;
        return false;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool read_ok = !std::ferror(file);
    std::fclose(file);
    if (!read_ok) {
        error = "cannot read settings file " + path;
        return false;
    }
    if (text.find("<pdfEnhancer") == std::string::npos) {
        error = "not a compressor settings file: " + path;
        return false;
    }
    return true;
}

struct PageCoding {
    PageSize size;
    std::unique_ptr<GenericRegionCoder> region;
    bool out_of_memory = false;
};

// The page begins (again, when a reader hands it to another): a new region.
bool code_start(const PageSize* size, void* context) {
    PageCoding& coding = *static_cast<PageCoding*>(context);
    try {
        coding.size = *size;
        coding.region = std::make_unique<GenericRegionCoder>();
        generic_region_begin(*coding.region, size->width);
        return true;
    } catch (const std::bad_alloc&) {
        coding.out_of_memory = true;
        return false;
    }
}

bool code_row(const uint8_t* row, uint32_t, void* context) {
    PageCoding& coding = *static_cast<PageCoding*>(context);
    try {
        generic_region_add_row(*coding.region, row);
        return true;
    } catch (const std::bad_alloc&) {
        coding.out_of_memory = true;
        return false;
    }
}

std::string default_output(const std::string& input) {
    const size_t slash = input.find_last_of('/');
    const size_t dot = input.find_last_of('.');
    const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (has_ext ? input.substr(0, dot) : input) + ".pdf";
}

}  // namespace

// Heap made present at start: what a large page needs (the coder's context
// table, the decoder's buffers, the coded data and the file).
constexpr size_t kHeapPrefault = size_t(256) << 10;

int main(int argc, char** argv) {
    heap_prefault(kHeapPrefault);
    std::string settings, output, input;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(nullptr);
            return 0;
        }
        if (arg == "-f" || arg == "-o") {
            if (i + 1 >= argc) return usage(("option " + arg + " needs a value").c_str());
            (arg == "-f" ? settings : output) = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else if (input.empty()) {
            input = arg;
        } else {
            return usage("more than one page file given");
        }
    }
    if (input.empty()) return usage("no page file given");
    if (output.empty()) output = default_output(input);

    std::string error;
    if (!settings.empty() && !settings_check(settings, error)) return failed(error);

    // The rows go from the decoder straight into the coder.
    PageCoding coding;
    const PageRows rows{code_start, code_row, &coding};
    if (!tiff_page_read(input, rows, error))
        return failed(coding.out_of_memory ? "out of memory for the image: " + input : error);
    if (!coding.region) return failed("no rows in " + input);
    const std::vector<uint8_t> stream = jbig2_page_stream(coding.size, generic_region_finish(*coding.region));
    if (!pdf_file_write(output, coding.size, stream, error)) return failed(error);
    return 0;
}
