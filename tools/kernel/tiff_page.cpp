/*
 * Chooses the reader for a page. A regular file goes first to kernel's own directory and row
 * reader, which answers done, failed or hand over. A hand-over, or an input that is not a regular
 * file, goes to the libtiff module, which is loaded with dlopen from the program's directory and
 * called through its single C entry. A hand-over may come after some rows were already passed on,
 * so the module restarts the page with a new call of start.
 */
#include "tools/kernel/tiff_page.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "tools/kernel/tiff_module.h"
#include "tools/kernel/tiff_reader.h"

namespace {

// Closes the descriptor on every return, including when one of the readers throws.
struct FileCloser {
    int fd;
    ~FileCloser() {
        if (fd >= 0) close(fd);
    }
};

// The module's path: beside this program's own file, never taken from the
// current directory, the input or the environment.
bool module_path(std::string& path) {
    char self[4096];
    // readlink does not terminate its result, so one byte of the buffer is kept for the terminator
    // added below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    self[n] = '\0';
    const char* slash = std::strrchr(self, '/');
    if (!slash) return false;
    path.assign(self, size_t(slash - self) + 1);
    path += KERNEL_TIFF_MODULE;
    return true;
}

// The page read by the module. The handle stays open to the end of the
// program: the module's code may have registered handlers with libtiff.
bool module_read(const std::string& path, const PageRows& rows, std::string& error) {
    std::string module;
    if (!module_path(module)) {
        error = "cannot read " + path + ": cannot find the TIFF module " KERNEL_TIFF_MODULE;
        return false;
    }
    // RTLD_NOW resolves all symbols at load time, so unresolved symbols fail here rather than
    // during the read; RTLD_LOCAL keeps the module's symbols out of later lookups.
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = "cannot read " + path + ": this page needs the TIFF module " + module + ", which cannot be loaded";
        if (why) error += std::string(" (") + why + ")";
        return false;
    }
    auto read = reinterpret_cast<KernelTiffRead>(dlsym(handle, KERNEL_TIFF_ENTRY));
    if (!read) {
        error = "cannot read " + path + ": the TIFF module " + module + " lacks " KERNEL_TIFF_ENTRY;
        return false;
    }
    char message[1024] = "";
    if (read(path.c_str(), &rows, message, sizeof message) == 0) return true;
    error = message[0] ? message : "cannot read " + path;
    return false;
}

}  // namespace

bool tiff_page_read(const std::string& path, const PageRows& rows, std::string& error) {
    FileCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        error = "cannot open TIFF file " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st;
    // read_at uses pread at absolute offsets, so a pipe or device goes straight to the module.
    if (fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return module_read(path, rows, error);

    TiffRead result = TiffRead::kFailed;
    try {
        TiffDirectory dir;
        result = tiff_directory_read(file.fd, uint64_t(st.st_size), path, dir, error);
        if (result == TiffRead::kDone) result = tiff_rows_read(file.fd, dir, path, rows, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory for the image: " + path;
        return false;
    }
    if (result == TiffRead::kDone) return true;
    if (result == TiffRead::kFailed) return false;
    return module_read(path, rows, error);
}
