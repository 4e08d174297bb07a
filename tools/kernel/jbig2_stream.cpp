#include "tools/kernel/jbig2_stream.h"

#include <cmath>

#include "tools/kernel/generic_region.h"  // kGenericAtPixels

namespace {

constexpr uint8_t kSegmentPageInformation = 48;
constexpr uint8_t kSegmentImmediateLosslessGeneric = 39;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Segment header: number, type (page association in one byte), no referred-to
// segments, page 1, data length.
void put_segment_header(std::vector<uint8_t>& out, uint32_t number, uint8_t type, uint32_t data_length) {
    put32(out, number);
    out.push_back(type);
    out.push_back(0);
    out.push_back(1);
    put32(out, data_length);
}

uint32_t pixels_per_metre(double dpi) {
    if (!(dpi > 0) || dpi > 1e6) return 0;
    return uint32_t(std::lround(dpi / 0.0254));
}

}  // namespace

std::vector<uint8_t> jbig2_page_stream(const PageSize& page, const std::vector<uint8_t>& coded) {
    std::vector<uint8_t> out;
    out.reserve(coded.size() + 64);

    // Page information: size, resolution, flags (eventually lossless, white
    // background, OR combination), not striped.
    put_segment_header(out, 0, kSegmentPageInformation, 19);
    put32(out, page.width);
    put32(out, page.height);
    put32(out, pixels_per_metre(page.xres));
    put32(out, pixels_per_metre(page.yres));
    out.push_back(0x01);
    out.push_back(0);
    out.push_back(0);

    // Generic region: region information (whole page at 0,0, OR), flags
    // (arithmetic coding, template 0, typical prediction), adaptive pixels.
    const uint32_t header_length = 17 + 1 + 8;
    put_segment_header(out, 1, kSegmentImmediateLosslessGeneric, uint32_t(header_length + coded.size()));
    put32(out, page.width);
    put32(out, page.height);
    put32(out, 0);
    put32(out, 0);
    out.push_back(0);
    out.push_back(0x08);
    for (int8_t at : kGenericAtPixels) out.push_back(uint8_t(at));
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}
