/*
 * Builds a one-page PDF around a JBIG2 image stream in memory, then writes it to a temporary file
 * beside the target and renames it into place. build_pdf numbers objects in the order begin_object
 * is called and records each object's byte offset, and those offsets become the cross-reference
 * table. The fixed references inside the dictionaries (2 0 R to 5 0 R) therefore depend on that
 * call order. The page is sized in points from the image resolution, so the image fills it
 * exactly.
 */
#include "tools/kernel/pdf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Page extent in points for a pixel count at a resolution.
double points(uint32_t pixels, double dpi) {
    // A zero, negative or NaN resolution falls back to 72 dpi, where one pixel is one point; e.g.
    // 1728 pixels at 200 dpi give 1728 * 72 / 200 = 622.08 points.
    if (!(dpi > 0)) dpi = 72;
    return pixels * 72.0 / dpi;
}

// Two numbers as "a b" with four decimals.
std::string number_pair(double a, double b) {
    char text[128];
    std::snprintf(text, sizeof text, "%.4f %.4f", a, b);
    return text;
}

// Builds the file in memory: catalog, page tree, page, image, content stream,
// cross-reference table and trailer.
std::string build_pdf(const PageSize& page, const std::vector<uint8_t>& jbig2) {
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    // Object numbers start at 1 and follow call order: the n-th call records its offset as table
    // entry n, so objects must be emitted in the numbering that the references expect.
    auto begin_object = [&] {
        offsets.push_back(pdf.size());
        pdf += std::to_string(offsets.size()) + " 0 obj\n";
    };

    const double w = points(page.width, page.xres);
    // A missing vertical resolution takes the horizontal one, so a page that gives only xres keeps
    // square pixels.
    const double h = points(page.height, page.yres > 0 ? page.yres : page.xres);
    const std::string size = number_pair(w, h);

    begin_object();
    pdf += "<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    begin_object();
    pdf += "<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n";
    begin_object();
    pdf += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size +
           "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n";

    // The image dictionary holds no nested dictionary, so a reader that looks
    // back from the filter name to the nearest "<" finds its start.
    begin_object();
    pdf += "<< /Type /XObject /Subtype /Image /Filter /JBIG2Decode /Width " + std::to_string(page.width) + " /Height " +
           std::to_string(page.height) + " /ColorSpace /DeviceGray /BitsPerComponent 1 /Length " +
           std::to_string(jbig2.size()) + " >>\nstream\n";
    // The bytes go in unchanged, because /Length above is jbig2.size(); the newline before
    // endstream lies outside that length.
    pdf.append(reinterpret_cast<const char*>(jbig2.data()), jbig2.size());
    pdf += "\nendstream\nendobj\n";

    char matrix[128];
    // The content stream scales the unit image square to the page size in points, so the image
    // covers the whole MediaBox.
    std::snprintf(matrix, sizeof matrix, "%.4f 0 0 %.4f 0 0", w, h);
    const std::string content = "q " + std::string(matrix) + " cm /Im0 Do Q\n";
    begin_object();
    pdf += "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n";

    // Every recorded offset is a byte position in pdf, which is why the whole file is built as one
    // string before anything is written.
    const size_t xref = pdf.size();
    // Entry 0 heads the free list; it and each in-use entry are 20 bytes long (ten digits, space,
    // five digits, space, letter, space, newline).
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Permissions of a newly created file under the current umask.
mode_t new_file_mode() {
    // The umask can only be read by setting it, so it is set to 0 and restored at once; e.g. a
    // mask of 022 gives 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // A short write only advances done and the loop writes the rest; an interrupted call is
        // retried, and any other error ends the write.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool pdf_file_write(const std::string& path, const PageSize& page, const std::vector<uint8_t>& jbig2,
                    std::string& error) {
    const std::string pdf = build_pdf(page, jbig2);

    std::string temp = path + ".XXXXXX";
    // mkstemp replaces the XXXXXX in temp's own buffer with a unique suffix and creates the file
    // with owner-only permissions; the fchmod after it gives the mode an ordinary create would
    // have.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, new_file_mode());
    const bool written = write_all(fd, pdf);
    // errno is saved before close can overwrite it, so a failed write reports its own cause rather
    // than close's.
    const int saved = errno;
    if (::close(fd) != 0 || !written) {
        error = "cannot write " + path + ": " + std::strerror(written ? errno : saved);
        ::unlink(temp.c_str());
        return false;
    }
    // rename replaces any existing file at path in one step, so path names either the old file or
    // the complete new one; on failure the temporary file is removed.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
