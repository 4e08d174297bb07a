// The output stream: one growing memory buffer that everything is written
// into, optionally through deflate, and handed to the file at each flush.
// Image data taken unchanged from a file can go to the output file directly,
// copied inside the kernel.
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pdfwriter/core/format.h"
#include "pdfwriter/core/pdf_internal.h"

namespace {

// zlib allocates through the document's routines.
voidpf zlib_alloc(voidpf opaque, uInt items, uInt size) {
  auto* doc = static_cast<PdfDoc*>(opaque);
  if (size != 0 && items > static_cast<size_t>(-1) / size) return Z_NULL;
  return doc_alloc(doc, static_cast<size_t>(items) * size);
}

void zlib_free(voidpf opaque, voidpf block) { doc_free(static_cast<PdfDoc*>(opaque), block); }

// Makes room for at least `needed` more bytes. Outside a Flate stream a full
// buffer is handed to the file first, so that long runs of objects (the
// outline, the xref table at close) do not pile up in memory; otherwise the
// buffer doubles.
bool buffer_reserve(PdfDoc* doc, size_t needed) {
  PdfStream& s = doc->stream;
  if (!s.start) return false;
  size_t used = static_cast<size_t>(s.pos - s.start);
  size_t size = static_cast<size_t>(s.end - s.start);
  if (size - used >= needed) return true;
  if (doc->writer && !s.compressing && used > 0) {
    out_flush(doc);
    if (doc->failed) return false;
    used = 0;
    if (size >= needed) return true;
  }
  size_t grown = size;
  while (grown - used < needed) grown *= 2;
  auto* block = static_cast<unsigned char*>(doc_realloc(doc, s.start, grown));
  if (!block) return false;
  s.start = block;
  s.pos = block + used;
  s.end = block + grown;
  return true;
}

void printf_sink(void* context, const char* bytes, size_t length) {
  out_write(static_cast<PdfDoc*>(context), bytes, length);
}

}  // namespace

bool stream_buffer_create(PdfDoc* doc) {
  PdfStream& s = doc->stream;
  if (s.start) doc_free(doc, s.start);
  s.start = s.pos = s.end = nullptr;
  auto* block = static_cast<unsigned char*>(doc_alloc(doc, PDF_BUFFER_INITIAL));
  if (!block) return false;
  s.start = s.pos = block;
  s.end = block + PDF_BUFFER_INITIAL;
  s.flushed = 0;
  s.compressing = 0;
  return true;
}

void stream_release(PdfDoc* doc) {
  PdfStream& s = doc->stream;
  if (s.compressing || s.z_level != 0) deflateEnd(&s.z);
  s.compressing = 0;
  s.z_level = 0;
}

void out_write(PdfDoc* doc, const void* bytes, size_t length) {
  if (doc->failed || length == 0) return;
  PdfStream& s = doc->stream;
  if (!s.compressing) {
    if (!buffer_reserve(doc, length)) return;
    std::memcpy(s.pos, bytes, length);
    s.pos += length;
    return;
  }
  s.z.next_in = static_cast<Bytef*>(const_cast<void*>(bytes));
  s.z.avail_in = static_cast<uInt>(length);
  while (s.z.avail_in > 0) {
    if (s.pos == s.end && !buffer_reserve(doc, s.z.avail_in / 4 + 16)) return;
    s.z.next_out = s.pos;
    s.z.avail_out = static_cast<uInt>(s.end - s.pos);
    int status = deflate(&s.z, Z_NO_FLUSH);
    s.pos = s.z.next_out;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      error_report(doc, PDF_ERR_SYSTEM, "%d", status);
      return;
    }
  }
}

void out_puts(PdfDoc* doc, const char* text) { out_write(doc, text, std::strlen(text)); }

void out_putc(PdfDoc* doc, int byte) {
  unsigned char value = static_cast<unsigned char>(byte);
  out_write(doc, &value, 1);
}

void out_printf(PdfDoc* doc, const char* format, ...) {
  va_list args;
  va_start(args, format);
  format_expand(doc, doc->float_digits, format, args, printf_sink, doc);
  va_end(args);
}

long out_tell(PdfDoc* doc) { return doc->stream.flushed + static_cast<long>(doc->stream.pos - doc->stream.start); }

void out_flush(PdfDoc* doc) {
  PdfStream& s = doc->stream;
  if (!doc->writer || s.compressing || doc->failed || !s.start) return;
  size_t length = static_cast<size_t>(s.pos - s.start);
  if (length == 0) return;
  size_t written = doc->writer(doc, s.start, length);
  if (written != length) {
    // The document cannot produce a complete file any more.
    error_report(doc, PDF_ERR_IO, "writing the output failed");
    doc_fail(doc);
    return;
  }
  s.flushed += static_cast<long>(length);
  s.pos = s.start;
}

bool out_copy_begin(PdfDoc* doc, OutCopy* copy) {
  *copy = OutCopy{0, 0, 0};
  if (doc->failed || doc->writer != file_writer || !doc->file || doc->stream.compressing) return false;
  out_flush(doc);
  if (doc->failed) return false;
  // The copies write at explicit offsets, so the descriptor and the stream
  // stay in step; out_copy_end then moves the stream past them.
  off_t to = lseek(fileno(doc->file), 0, SEEK_CUR);
  if (to < 0) return false;
  copy->to = static_cast<long>(to);
  return true;
}

long out_copy_range(PdfDoc* doc, OutCopy* copy, int fd, long offset, long length) {
  if (copy->refused || fd < 0 || offset < 0 || length <= 0) return 0;
  int out = fileno(doc->file);
  off_t from = offset;
  off_t to = copy->to;
  long done = 0;
  while (done < length) {
    ssize_t n = copy_file_range(fd, &from, out, &to, static_cast<size_t>(length - done), 0);
    if (n > 0) {
      done += static_cast<long>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // The input ended (n == 0), or the kernel cannot copy between these
      // files: the caller goes on with reads and writes, which also report
      // any real error.
      if (n < 0) copy->refused = 1;
      break;
    }
  }
  copy->to = static_cast<long>(to);
  copy->done += done;
  return done;
}

long out_copy_pieces(PdfDoc* doc, OutCopy* copy, const struct iovec* pieces, int count) {
  if (copy->refused || count <= 0) return 0;
  int out = fileno(doc->file);
  if (copy->done == 0) {
    // An appending file takes writes at its end only, whatever the offset.
    int flags = fcntl(out, F_GETFL);
    if (flags == -1 || (flags & O_APPEND)) {
      copy->refused = 1;
      return 0;
    }
  }
  // pwritev takes at most IOV_MAX pieces at once, and may write fewer bytes
  // than asked: what is left of a piece goes out with the next call.
  constexpr int kPiecesPerWrite = 1024;
  struct iovec batch[kPiecesPerWrite];
  long done = 0;
  int next = 0;
  size_t skip = 0;  // bytes of pieces[next] written already
  while (next < count && pieces[next].iov_len == 0) ++next;
  while (next < count) {
    int n = 0;
    for (int i = next; i < count && n < kPiecesPerWrite; ++i, ++n) {
      const size_t from = i == next ? skip : 0;
      batch[n].iov_base = static_cast<char*>(pieces[i].iov_base) + from;
      batch[n].iov_len = pieces[i].iov_len - from;
    }
    ssize_t written = pwritev(out, batch, n, static_cast<off_t>(copy->to));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      copy->refused = 1;
      break;
    }
    copy->to += static_cast<long>(written);
    copy->done += static_cast<long>(written);
    done += static_cast<long>(written);
    for (size_t left = static_cast<size_t>(written); left > 0 && next < count;) {
      const size_t rest = pieces[next].iov_len - skip;
      if (left < rest) {
        skip += left;
        break;
      }
      left -= rest;
      skip = 0;
      ++next;
    }
    while (next < count && pieces[next].iov_len == 0) ++next;
  }
  return done;
}

void out_copy_end(PdfDoc* doc, OutCopy* copy) {
  if (copy->done == 0) return;
  if (std::fseek(doc->file, copy->to, SEEK_SET) != 0) {
    error_report(doc, PDF_ERR_IO, "writing the output failed");
    doc_fail(doc);
    return;
  }
  doc->stream.flushed += copy->done;
}

size_t file_writer(PdfDoc* doc, const void* bytes, size_t length) {
  if (!doc->file) return 0;
  size_t written = std::fwrite(bytes, 1, length, doc->file);
  // Push the bytes to the system now, so that a full disk is noticed here.
  if (std::fflush(doc->file) != 0) return 0;
  return written;
}

// The deflate state (some 270 KB) is made once and reset for each stream:
// making and freeing it per stream cost more than compressing a page's
// content. A reset state writes the same bytes as a new one.
void stream_compress_begin(PdfDoc* doc) {
  PdfStream& s = doc->stream;
  if (doc->compress_level == 0 || doc->failed || s.compressing) return;
  if (s.z_level == doc->compress_level && deflateReset(&s.z) == Z_OK) {
    s.compressing = 1;
    return;
  }
  stream_release(doc);
  std::memset(&s.z, 0, sizeof s.z);
  s.z.zalloc = zlib_alloc;
  s.z.zfree = zlib_free;
  s.z.opaque = doc;
  int status = deflateInit(&s.z, doc->compress_level);
  if (status != Z_OK) {
    error_report(doc, PDF_ERR_SYSTEM, "%d", status);
    if (status == Z_MEM_ERROR) doc_fail(doc);
    return;
  }
  s.compressing = 1;
  s.z_level = doc->compress_level;
}

void stream_compress_end(PdfDoc* doc) {
  PdfStream& s = doc->stream;
  if (!s.compressing) return;
  if (doc->compress_level == 0) {
    s.compressing = 0;
    return;
  }
  s.z.next_in = Z_NULL;
  s.z.avail_in = 0;
  for (;;) {
    if (doc->failed || !buffer_reserve(doc, 128)) break;
    s.z.next_out = s.pos;
    s.z.avail_out = static_cast<uInt>(s.end - s.pos);
    int status = deflate(&s.z, Z_FINISH);
    s.pos = s.z.next_out;
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      error_report(doc, PDF_ERR_SYSTEM, "%d", status);
      break;
    }
  }
  // The state is kept for the next stream; stream_release frees it.
  s.compressing = 0;
}
