#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "dosutil/cp437.h"
#include "dosutil/fd_io_posix.h"
#include "dosutil/host_text.h"

namespace {

// Output waits here, in code page 437, until a flush converts and writes it.
struct OutBuffer {
  std::string text;
  bool line_buffered = false;  // a terminal sees each line as it is finished
};

void flush_at_exit() {
  out_flush_now();
}

OutBuffer& out_buffer() {
  static OutBuffer* buffer = [] {
    auto* b = new OutBuffer;  // never freed: it must outlive every exit handler
    b->line_buffered = ::isatty(STDOUT_FILENO) == 1;
    std::atexit(flush_at_exit);
    return b;
  }();
  return *buffer;
}

constexpr size_t kFlushAt = 8192;

void append_out(const char* text, size_t length) {
  OutBuffer& b = out_buffer();
  b.text.append(text, length);
  if (b.text.size() >= kFlushAt ||
      (b.line_buffered && std::memchr(text, '\n', length) != nullptr)) {
    out_flush_now();
  }
}

// Formats into a string; the text is code page 437 as the caller wrote it.
std::string format_text(const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, args);
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace

bool host_is_utf8() {
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr &&
           (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
  }();
  return utf8;
}

std::string cp437_from_host(std::string_view host, bool* lossless) {
  if (!host_is_utf8()) {
    if (lossless != nullptr) *lossless = true;
    return std::string(host);
  }
  std::string out;
  const bool ok = cp437_from_utf8(host, &out);
  if (lossless != nullptr) *lossless = ok;
  return out;
}

std::string host_from_cp437(std::string_view dos) {
  if (!host_is_utf8()) return std::string(dos);
  return utf8_from_cp437(dos);
}

std::vector<std::string> dos_args(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i) words.push_back(cp437_from_host(argv[i]));
  return words;
}

const char* dos_getenv(const char* name) {
  static std::map<std::string, std::string> values;
  const char* host = std::getenv(name);
  if (host == nullptr) return nullptr;
  std::string& slot = values[name];
  slot = cp437_from_host(host);
  return slot.c_str();
}

int out_vprintf(const char* format, va_list args) {
  const std::string text = format_text(format, args);
  append_out(text.data(), text.size());
  return static_cast<int>(text.size());
}

int out_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = out_vprintf(format, args);
  va_end(args);
  return n;
}

void out_puts(const char* text) {
  if (text != nullptr) append_out(text, std::strlen(text));
}

void out_putc(int ch) {
  const char c = static_cast<char>(ch);
  append_out(&c, 1);
}

int err_printf(const char* format, ...) {
  out_flush_now();  // what was printed before the message must show before it
  va_list args;
  va_start(args, format);
  const std::string text = format_text(format, args);
  va_end(args);
  write_all(STDERR_FILENO, host_from_cp437(text));
  return static_cast<int>(text.size());
}

void out_flush() {
  if (out_buffer().line_buffered) out_flush_now();
}

void out_flush_now() {
  OutBuffer& b = out_buffer();
  if (b.text.empty()) return;
  std::string pending;
  pending.swap(b.text);
  write_all(STDOUT_FILENO, host_from_cp437(pending));
}
