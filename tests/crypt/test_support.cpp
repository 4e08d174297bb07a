#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace crypt_test {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/crypt-test-XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have made the directory read-only.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

RunResult run(const std::vector<std::string>& args, const std::string& input,
              const std::vector<std::string>& env, int time_limit) {
  RunResult result;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC)) return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<std::string> environment;
  for (char** e = environ; *e; e++) environment.emplace_back(*e);
  for (const auto& e : env) environment.push_back(e);
  std::vector<char*> envp, argv;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  // Feed standard input and drain both outputs together, so no pipe fills up.
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(time_limit);
  // Milliseconds left before the time limit (-1: no limit), 0 once it passed.
  auto poll_wait = [&]() -> int {
    if (time_limit <= 0) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  };
  bool out_open = true, err_open = true;
  while (out_open || err_open || in_fd >= 0) {
    struct pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
    if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    const int wait = poll_wait();
    if (wait == 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, static_cast<nfds_t>(n), wait) < 0) break;
    for (int i = 0; i < n; i++) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w <= 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
      bool is_out = fds[i].fd == out_pipe[0];
      if (r <= 0) {
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? result.out : result.err).append(buffer, static_cast<size_t>(r));
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  pid_t done = 0;
  if (time_limit > 0 && !result.timed_out) {
    // The outputs are closed; the exit is waited for within what is left.
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && poll_wait() > 0) poll(nullptr, 0, 20);
    if (done == 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
    }
  }
  if (done != pid) done = waitpid(pid, &status, 0);
  if (done == pid && !result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string convert_program() {
  return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

namespace {

// A PostScript string literal for `text`.
std::string ps_string(const std::string& text) {
  std::string s = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') s += '\\';
    s += c;
  }
  return s + ")";
}

}  // namespace

bool make_ghostscript_pdf(const std::string& path, const std::vector<std::string>& lines,
                          const std::string& title) {
  std::string ps = "%!PS\n[ /Title " + ps_string(title) + " /Author (Crypt tests) /DOCINFO pdfmark\n" +
                   "/Helvetica findfont 20 scalefont setfont\n";
  int y = 720;
  for (const auto& line : lines) {
    ps += "72 " + std::to_string(y) + " moveto " + ps_string(line) + " show\n";
    y -= 30;
  }
  ps += "0.2 0.4 0.8 setrgbcolor 72 300 200 100 rectfill\nshowpage\n";
  std::string ps_path = path + ".ps";
  write_file(ps_path, ps);
  RunResult r = run({"gs", "-q", "-dSAFER", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite",
                     "-dCompatibilityLevel=1.4", "-sOutputFile=" + path, ps_path});
  return r.exit_code == 0 && file_exists(path);
}

bool make_imagemagick_pdf(const std::string& path) {
  // Debian's ImageMagick policy forbids the "PDF" coder by name; its "EPDF"
  // alias writes the same kind of file.
  RunResult r = run({convert_program(), "-size", "96x64", "gradient:red-blue", "-fill", "yellow",
                     "-draw", "circle 48,32 60,40", "-depth", "8", "EPDF:" + path});
  return r.exit_code == 0 && file_exists(path);
}

std::string minimal_pdf(const std::string& version, const std::string& text, const std::string& title) {
  std::string content = "BT /F1 24 Tf 72 720 Td (" + text + ") Tj ET";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Title " + title + " /Producer (crypt tests) >>",
  };
  std::string pdf = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); i++) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (size_t off : offsets) {
    snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string incremental_pdf() {
  std::string pdf = minimal_pdf("1.4", "Hello", "(Old title)");
  size_t old_xref = pdf.find("xref\n");
  size_t info = pdf.size();
  pdf += "6 0 obj\n<< /Title (New title) >>\nendobj\n";
  size_t extra = pdf.size();
  pdf += "7 0 obj\n(extra)\nendobj\n";
  size_t xref = pdf.size();
  char entries[64];
  snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n", info, extra);
  pdf += std::string("xref\n6 2\n") + entries;
  pdf += "trailer\n<< /Size 8 /Root 1 0 R /Info 6 0 R /Prev " + std::to_string(old_xref) +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string pdf_text(const std::string& path, const std::string& password) {
  std::vector<std::string> args = {"pdftotext", "-q"};
  if (!password.empty()) args.insert(args.end(), {"-upw", password});
  args.insert(args.end(), {path, "-"});
  RunResult r = run(args);
  return r.exit_code == 0 ? r.out : std::string();
}

std::string pdf_render(const std::string& path, const std::string& password) {
  std::vector<std::string> args = {"pdftoppm", "-q", "-r", "24", "-f", "1", "-l", "1"};
  if (!password.empty()) args.insert(args.end(), {"-upw", password});
  args.push_back(path);
  RunResult r = run(args);
  return r.exit_code == 0 ? r.out : std::string();
}

}  // namespace crypt_test
