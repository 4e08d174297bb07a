// cryvelt-tool: the encryption library from the command line, for scripts
// and for users without the desktop program. Passwords never come from the
// command line (every user of the machine can read it): they come from the
// environment or from standard input.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_escape.h"
#include "crypt/cryvelt.h"
#include "crypt/operations.h"
#include "crypt/security_handler.h"

namespace {

using cryvelt::Status;

// Exit statuses as listed in kUsage; exit_code maps library statuses onto them.
constexpr int kExitOk = 0;  // done / encrypted / the passwords open the file
constexpr int kExitNo = 1;  // refused, or the answer is no
constexpr int kExitUsage = 2;
constexpr int kExitFile = 3;  // input unreadable or damaged, output not writable

const char kUsage[] =
    "Usage: cryvelt-tool COMMAND [OPTIONS] INPUT [OUTPUT]\n"
    "\n"
    "Protects PDF files with passwords (AES with 256 or 128 bits, or the old RC4 with\n"
    "128 or 40 bits), removes the\n"
    "protection, and checks files and passwords.\n"
    "\n"
    "Commands:\n"
    "  encrypt INPUT [OUTPUT]   protect INPUT; without OUTPUT the file is rewritten in place\n"
    "  decrypt INPUT [OUTPUT]   remove the protection (the user or the owner password is needed)\n"
    "  is-encrypted INPUT       exit 0 when INPUT is encrypted, 1 when it is not\n"
    "  test INPUT               exit 0 when the passwords open INPUT, 1 when they do not\n"
    "\n"
    "Options:\n"
    "  --bits 256|aes128|128|40 method for encrypt: 256 is AES with a 256-bit key (the default;\n"
    "                           PDF 2.0 readers), aes128 AES with a 128-bit key (PDF 1.6), 128 and\n"
    "                           40 the old RC4 with a 128- or 40-bit key, which current readers\n"
    "                           still open but which is broken\n"
    "  --allow LIST             rights that encrypt grants to users who open the file with the\n"
    "                           user password: a comma-separated list of print, modify, copy,\n"
    "                           annotate, or all, or none (default all)\n"
    "  --passwords-from-stdin   read the user password from the first line of standard input\n"
    "                           and the owner password from the second (prompted, without\n"
    "                           echo, on a terminal)\n"
    "  --no-password            encrypt without any password: anyone can open the file and\n"
    "                           has every right (only with --allow all)\n"
    "  -h, --help               show this help\n"
    "\n"
    "Passwords:\n"
    "  Passwords are never given on the command line, where every user of the machine could\n"
    "  read them. They are taken from the environment variables CRYVELT_USER_PASSWORD and\n"
    "  CRYVELT_OWNER_PASSWORD, or, with --passwords-from-stdin, from standard input. A missing\n"
    "  password is empty. A file encrypted with an empty user password opens without one.\n"
    "  Passwords are text (UTF-8). AES-256 takes any character; aes128, 128 and 40 take only\n"
    "  the characters of PDFDocEncoding (Latin-1 and a few more), as readers expect.\n"
    "  encrypt refuses to run without any password unless --no-password is given. Rights\n"
    "  narrower than all need an owner password that differs from the user password: the\n"
    "  owner password grants every right, and an empty one would be the user password.\n"
    "\n"
    "Exit status:\n"
    "  0  done (is-encrypted: the file is encrypted; test: the passwords open it)\n"
    "  1  refused or no: not encrypted, already encrypted, wrong password, unsupported encryption\n"
    "  2  usage error, or encrypt refused: no password, or rights the user password could lift\n"
    "  3  the input cannot be read or is damaged, or the output cannot be written\n"
    "\n"
    "The output is written to a temporary file beside it and replaces it only when complete:\n"
    "a failed command leaves every file as it was.\n";

// The message can hold user-supplied words such as an unknown option, so it is escaped to stay on
// one line.
int usage_error(const std::string& message) {
  fprintf(stderr, "cryvelt-tool: %s\nTry 'cryvelt-tool --help'.\n", text_escape_controls(message).c_str());
  return kExitUsage;
}

// A file name as messages show it: one line whatever it holds.
std::string shown(const std::string& path) { return text_escape_controls(path); }

// Checks that encryption with these passwords and rights protects what it
// claims to: some password is set (or none was asked for explicitly), and
// restricted rights cannot be lifted with the user password. Returns the
// reason for refusing, or "" when encryption may go on.
std::string encrypt_refusal(const std::string& user, const std::string& owner, int permissions, bool no_password) {
  // --no-password requires both passwords empty; without it, at least one must be set.
  if (no_password) {
    if (!user.empty() || !owner.empty()) return "--no-password conflicts with the passwords given";
  } else if (user.empty() && owner.empty()) {
    return "no password given: set CRYVELT_USER_PASSWORD and CRYVELT_OWNER_PASSWORD, use "
           "--passwords-from-stdin, or give --no-password to encrypt without any password";
  }
  // With --allow print, permissions lacks some kPermitAll bits, so user "a" with owner "" or "a"
  // is refused; only a distinct, non-empty owner passes.
  if ((permissions & cryvelt::kPermitAll) != cryvelt::kPermitAll && (owner.empty() || owner == user))
    return "--allow restricts rights only with an owner password that differs from the user "
           "password (with an empty or equal one, the user password grants every right)";
  return "";
}

int exit_code(Status status) {
  switch (status) {
    case Status::ok:
      return kExitOk;
    case Status::already_encrypted:
    case Status::not_encrypted:
    case Status::wrong_password:
    case Status::unsupported_encryption:
      return kExitNo;
    case Status::bad_argument:
    case Status::password_not_encodable:
    case Status::password_not_allowed:
      return kExitUsage;
    // Everything else (unreadable or damaged input, output failures, memory and internal errors)
    // gives 3.
    default:
      return kExitFile;
  }
}

// Words are ORed together and "none" adds nothing: "none" gives 0, "none,print" print only, and an
// empty list also 0. An empty word, as in "print,,copy", is refused, while a trailing comma is
// accepted.
bool parse_rights(std::string_view list, int* permissions) {
  int p = 0;
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view word = list.substr(0, comma);
    if (word == "print")
      p |= cryvelt::kPermitPrint;
    else if (word == "modify")
      p |= cryvelt::kPermitModify;
    else if (word == "copy")
      p |= cryvelt::kPermitCopy;
    else if (word == "annotate")
      p |= cryvelt::kPermitAnnotate;
    else if (word == "all")
      p |= cryvelt::kPermitAll;
    else if (word != "none")
      return false;
    // On the last word find returns npos, substr(0, npos) took the rest, and the list is emptied
    // to end the loop.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  *permissions = p;
  return true;
}

// Reads one line from standard input; on a terminal, prompts without echo.
bool read_password_line(const char* prompt, std::string* out) {
  bool terminal = isatty(STDIN_FILENO);
  struct termios saved;
  if (terminal) {
    fputs(prompt, stderr);
    fflush(stderr);
    // When the terminal settings cannot be read, the line is read with echo and nothing is
    // restored afterwards.
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      struct termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      // TCSAFLUSH also discards input not yet read.
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    } else {
      terminal = false;
    }
  }
  out->clear();
  int c;
  bool any = false;
  while ((c = getchar()) != EOF && c != '\n') {
    any = true;
    out->push_back(static_cast<char>(c));
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    fputc('\n', stderr);
  }
  // A CRLF line such as "secret\r\n" yields "secret".
  if (!out->empty() && out->back() == '\r') out->pop_back();
  // False only when end of input came before any character; an empty line ended by a newline
  // counts as a line.
  return any || c == '\n';
}

// Volatile stores keep the overwrite from being removed; only size() bytes are cleared.
void wipe(std::string* s) {
  volatile char* p = s->data();
  for (size_t i = 0; i < s->size(); i++) p[i] = 0;
  s->clear();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command;
  std::vector<std::string> paths;
  int bits = 256;
  int permissions = cryvelt::kPermitAll;
  bool from_stdin = false;
  bool no_password = false;

  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      return kExitOk;
    } else if (a == "--bits") {
      // ++i consumes the value; running out of arguments is a usage error.
      if (++i == args.size()) return usage_error("--bits needs a value (256, aes128, 128 or 40)");
      if (args[i] == "40")
        bits = 40;
      else if (args[i] == "128")
        bits = 128;
      else if (args[i] == "aes128")
        bits = CRYVELT_AES | 128;
      else if (args[i] == "256" || args[i] == "aes256")
        bits = 256;
      else
        return usage_error("--bits must be 256, aes128, 128 or 40");
    } else if (a == "--allow") {
      if (++i == args.size() || !parse_rights(args[i], &permissions))
        return usage_error("--allow needs a list of print, modify, copy, annotate, all or none");
    } else if (a == "--passwords-from-stdin") {
      from_stdin = true;
    } else if (a == "--no-password") {
      no_password = true;
    } else if (a == "--password" || a.rfind("--password=", 0) == 0 || a.rfind("--user-password", 0) == 0 ||
               a.rfind("--owner-password", 0) == 0) {
      return usage_error(
          "passwords are not taken from the command line; use CRYVELT_USER_PASSWORD "
          "and CRYVELT_OWNER_PASSWORD or --passwords-from-stdin");
    } else if (a.size() > 1 && a[0] == '-') {
      return usage_error("unknown option " + a);
    } else if (command.empty()) {
      command = a;
    } else {
      paths.push_back(a);
    }
  }
  if (command.empty()) return usage_error("no command given");
  bool needs_output = command == "encrypt" || command == "decrypt";
  bool known = needs_output || command == "is-encrypted" || command == "test";
  if (!known) return usage_error("unknown command " + command);
  if (no_password && command != "encrypt") return usage_error("--no-password is only for encrypt");
  if (paths.empty()) return usage_error("no input file given");
  // encrypt and decrypt take INPUT and OUTPUT; is-encrypted and test take only INPUT.
  if (paths.size() > (needs_output ? 2u : 1u)) return usage_error("too many file names");
  const std::string& input = paths[0];
  // Without OUTPUT the input is rewritten in place, relying on the library's
  // write-beside-then-rename.
  const std::string& output = paths.size() > 1 ? paths[1] : paths[0];

  // Handled before passwords are gathered, so it never prompts or reads the environment.
  if (command == "is-encrypted") {
    bool encrypted = false;
    Status st = cryvelt::query_encrypted(input.c_str(), &encrypted);
    if (st != Status::ok) {
      fprintf(stderr, "cryvelt-tool: %s: %s\n", shown(input).c_str(), cryvelt::status_message(st));
      // A file that cannot be read exits 3, apart from "not encrypted" which exits 1.
      return kExitFile;
    }
    printf("%s: %s\n", shown(input).c_str(), encrypted ? "encrypted" : "not encrypted");
    return encrypted ? kExitOk : kExitNo;
  }

  std::string user, owner;
  if (from_stdin) {
    // The user line is read first, the owner line second; a missing line leaves that password
    // empty.
    if (!read_password_line("User password: ", &user)) user.clear();
    if (!read_password_line("Owner password: ", &owner)) owner.clear();
  } else {
    // An unset variable and a set but empty one both give an empty password.
    if (const char* v = getenv("CRYVELT_USER_PASSWORD")) user = v;
    if (const char* v = getenv("CRYVELT_OWNER_PASSWORD")) owner = v;
  }

  if (command == "encrypt") {
    // Checked before any file is touched; the passwords are wiped here because usage_error returns
    // at once.
    std::string refusal = encrypt_refusal(user, owner, permissions, no_password);
    if (!refusal.empty()) {
      wipe(&user);
      wipe(&owner);
      return usage_error(refusal);
    }
  }

  Status st = Status::ok;
  // By now the command is one of encrypt, decrypt or test, so the last branch is test.
  if (command == "encrypt")
    st = cryvelt::encrypt_file(input.c_str(), output.c_str(), bits, permissions, owner.c_str(), user.c_str());
  else if (command == "decrypt")
    st = cryvelt::decrypt_file(input.c_str(), output.c_str(), owner.c_str(), user.c_str());
  else
    st = cryvelt::test_passwords(input.c_str(), owner.c_str(), user.c_str());
  // Wiped as soon as the library returns, before any message is printed.
  wipe(&user);
  wipe(&owner);

  if (st != Status::ok) {
    fprintf(stderr, "cryvelt-tool: %s: %s\n", shown(input).c_str(), cryvelt::status_message(st));
    return exit_code(st);
  }
  // bits is only ever 256, 40, 128 or CRYVELT_AES | 128, so the last case names AES-128.
  if (command == "encrypt")
    printf("encrypted %s -> %s (%s)\n", shown(input).c_str(), shown(output).c_str(),
           bits == 256   ? "256-bit AES"
           : bits == 40  ? "40-bit RC4"
           : bits == 128 ? "128-bit RC4"
                         : "128-bit AES");
  else if (command == "decrypt")
    printf("decrypted %s -> %s\n", shown(input).c_str(), shown(output).c_str());
  else
    printf("%s: the passwords open the file\n", shown(input).c_str());
  return kExitOk;
}
