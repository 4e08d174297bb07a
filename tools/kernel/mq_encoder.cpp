#include "tools/kernel/mq_encoder.h"

MqEncoder::MqEncoder() : a_(0x8000), c_(0), ct_(12), out_(1, 0) {}

// Moves the next byte out of the code register, propagating a carry into the
// byte before and stuffing a bit after every 0xFF.
void MqEncoder::byte_out() {
    if (out_.back() == 0xFF) {
        out_.push_back(uint8_t(c_ >> 20));
        c_ &= 0xFFFFF;
        ct_ = 7;
        return;
    }
    if (c_ >= 0x8000000) {
        ++out_.back();
        c_ &= 0x7FFFFFF;
        if (out_.back() == 0xFF) {
            out_.push_back(uint8_t(c_ >> 20));
            c_ &= 0xFFFFF;
            ct_ = 7;
            return;
        }
    }
    out_.push_back(uint8_t(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
}

std::vector<uint8_t> MqEncoder::finish() {
    // Set as many trailing bits to 1 as the interval allows, then flush.
    const uint32_t top = c_ + a_;
    c_ |= 0xFFFF;
    if (c_ >= top) c_ -= 0x8000;
    c_ <<= ct_;
    byte_out();
    c_ <<= ct_;
    byte_out();
    // A trailing 0xFF carries nothing; the marker ends the data in any case.
    if (out_.back() == 0xFF) out_.pop_back();
    out_.push_back(0xFF);
    out_.push_back(0xAC);
    // Drop the placeholder that stood before the first real byte.
    out_.erase(out_.begin());
    return std::move(out_);
}
