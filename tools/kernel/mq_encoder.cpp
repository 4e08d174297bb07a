#include "tools/kernel/mq_encoder.h"

namespace {

struct QeEntry {
    uint16_t qe;
    uint8_t nmps;
    uint8_t nlps;
    uint8_t switch_mps;
};

// Probability estimates and state transitions of the MQ coder.
constexpr QeEntry kQe[47] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},
    {0x0521, 5, 29, 0},  {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},
    {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0}, {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0},
    {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1}, {0x5401, 16, 14, 0},
    {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0},
    {0x1C01, 25, 22, 0}, {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0},
    {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0}, {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0},
    {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0}, {0x02A1, 36, 33, 0},
    {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0},
    {0x0005, 45, 42, 0}, {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

}  // namespace

MqEncoder::MqEncoder() : a_(0x8000), c_(0), ct_(12), out_(1, 0) {}

void MqEncoder::encode(MqContexts& contexts, uint32_t cx, int d) {
    uint8_t& s = contexts.state[cx];
    const QeEntry& e = kQe[s & 0x7F];
    const int mps = s >> 7;
    const uint32_t qe = e.qe;
    a_ -= qe;
    if (d == mps) {
        if (a_ & 0x8000) {
            c_ += qe;
            return;
        }
        if (a_ < qe)
            a_ = qe;
        else
            c_ += qe;
        s = uint8_t((s & 0x80) | e.nmps);
    } else {
        if (a_ < qe)
            c_ += qe;
        else
            a_ = qe;
        const int new_mps = e.switch_mps ? 1 - mps : mps;
        s = uint8_t((new_mps << 7) | e.nlps);
    }
    renormalize();
}

void MqEncoder::renormalize() {
    do {
        a_ <<= 1;
        c_ <<= 1;
        if (--ct_ == 0)
            byte_out();
    } while ((a_ & 0x8000) == 0);
}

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
    if (c_ >= top)
        c_ -= 0x8000;
    c_ <<= ct_;
    byte_out();
    c_ <<= ct_;
    byte_out();
    // A trailing 0xFF carries nothing; the marker ends the data in any case.
    if (out_.back() == 0xFF)
        out_.pop_back();
    out_.push_back(0xFF);
    out_.push_back(0xAC);
    // Drop the placeholder that stood before the first real byte.
    out_.erase(out_.begin());
    return std::move(out_);
}
