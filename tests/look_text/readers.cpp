/*
 * Runs PDF text readers as child processes with a time limit and turns what they print into text
 * for test assertions. Poppler, MuPDF and pypdf go through reader_run, which keeps their standard
 * output and marks them available only on exit code 0. pdfjs_read runs a node script and parses
 * its "page" lines as JSON strings and its "found" lines as match counts. has_line checks
 * extracted text line by line, and text_encode converts UTF-8 into another charset with iconv.
 */
#include "tests/look_text/readers.h"

#include <iconv.h>

#include <sstream>

#include "tests/support/test_support.h"

namespace {

// Sixty seconds for each reader run, shared by every reader.
constexpr int kReaderLimitMs = 60000;

// Runs a reader; its standard output only (warnings on standard error stay
// out of the extracted text). The exit code, -2 when it ran too long.
int reader_output(const std::vector<std::string>& args, std::string* out) {
  test_support::RunOptions options;
  options.limit_ms = kReaderLimitMs;
  test_support::RunResult result = test_support::run_program(args, options);
  out->append(result.out);
  return result.timed_out ? test_support::kRunTimedOut : result.exit_code;
}
constexpr int kSkipped = 77;  // exit code of the helper scripts without their library

const std::string kLookTextDir = LOOK_TEXT_DIR;

ReaderText reader_run(const std::string& name, const std::vector<std::string>& args) {
  ReaderText read;
  read.reader = name;
  const int code = reader_output(args, &read.text);
  read.available = code == 0;
  // On failure the text becomes the message, so a failed has_line shows why.
  if (code != 0) read.text = name + " failed with " + std::to_string(code);
  return read;
}

// A JSON string (the part after its opening quote) as UTF-8; pdf.js writes
// characters beyond ASCII as they are.
std::string json_string(const std::string& json, size_t at) {
  std::string out;
  // Stops at the first unescaped quote. A backslash as the last character is kept as it is.
  for (size_t i = at; i < json.size() && json[i] != '"'; ++i) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out += json[i];
      continue;
    }
    const char escape = json[++i];
    switch (escape) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'f':
        out += '\f';
        break;
      case 'b':
        out += '\b';
        break;
      case 'u':
        if (i + 4 < json.size()) {
          const unsigned value = std::stoul(json.substr(i + 1, 4), nullptr, 16);
          i += 4;
          // Only control characters are escaped; they stay single bytes.
          out += static_cast<char>(value < 0x80 ? value : '?');
        }
        break;
      default:
        out += escape;
        break;
    }
  }
  return out;
}

}  // namespace

ReaderText poppler_read(const std::string& pdf) {
  return reader_run("pdftotext", {"pdftotext", "-enc", "UTF-8", pdf, "-"});
}

ReaderText mupdf_read(const std::string& pdf) { return reader_run("mutool", {"mutool", "draw", "-F", "txt", pdf}); }

ReaderText pypdf_read(const std::string& pdf) {
  // Debian's pypdf belongs to the system's Python.
  return reader_run("pypdf", {"/usr/bin/python3", kLookTextDir + "/pypdf_text.py", pdf});
}

PdfJsResult pdfjs_read(const std::string& pdf, const std::vector<std::string>& queries) {
  PdfJsResult result;
  result.read.reader = "pdf.js";
  std::vector<std::string> args = {"node", kLookTextDir + "/pdfjs_find.mjs", pdf};
  args.insert(args.end(), queries.begin(), queries.end());
  std::string output;
  const int code = reader_output(args, &output);
  // Either code leaves available false and text empty, so tests can skip rather than fail.
  if (code == kSkipped || code == -1) return result;  // not installed
  result.read.available = true;
  // Installed but failed: available stays true, so the caller's assertions report this output.
  if (code != 0) {
    result.read.text = "pdf.js failed with " + std::to_string(code) + ":\n" + output;
    return result;
  }
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // The text of a "page N: \"...\"" line starts three characters after the colon. Each page's
    // text ends with a line feed.
    if (line.rfind("page ", 0) == 0) {
      const size_t quote = line.find(": \"");
      if (quote != std::string::npos) result.read.text += json_string(line, quote + 3) + "\n";
    } else if (line.rfind("found ", 0) == 0) {
      // "found 3" appends 3. Counts keep the order of the queries the script reports.
      result.found.push_back(std::atoi(line.c_str() + 6));
    }
  }
  return result;
}

::testing::AssertionResult has_line(const ReaderText& read, const std::string& line) {
  std::string current;
  // Splits on line feeds and form feeds, since a form feed can separate pages. The appended line
  // feed lets the last line be checked. Matches must be exact, so stray spaces fail.
  for (char c : read.text + "\n") {
    if (c != '\n' && c != '\f') {
      current += c;
      continue;
    }
    if (current == line) return ::testing::AssertionSuccess();
    current.clear();
  }
  return ::testing::AssertionFailure() << read.reader << " has no line \"" << line << "\" in:\n" << read.text;
}

std::string text_encode(const std::string& utf8, const char* charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  // Both failures, opening the converter and converting, return an empty string.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string input = utf8;
  // Four output bytes for each input byte, plus four; the buffer is cut to the written length
  // afterwards.
  std::string output(utf8.size() * 4 + 4, '\0');
  char* in = input.data();
  size_t in_left = input.size();
  char* out = output.data();
  size_t out_left = output.size();
  const size_t done = iconv(cd, &in, &in_left, &out, &out_left);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return std::string();
  output.resize(output.size() - out_left);
  return output;
}
