#include "tarnel/report.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "dosutil/host_text.h"
#include "dosutil/visible_text.h"

namespace {

std::string format_text(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(length));
}

}  // namespace

std::string shown(std::string_view text) { return visible_text(text, host_is_utf8()); }

void Report::out(const char* format, ...) {
  va_list args;
  va_start(args, format);
  put_out(format_text(format, args));
  va_end(args);
}

void Report::err(const char* format, ...) {
  va_list args;
  va_start(args, format);
  put_err(format_text(format, args));
  va_end(args);
}

void ConsoleReport::put_out(const std::string& text) {
  out_puts(text.c_str());
}

void ConsoleReport::put_err(const std::string& text) {
  // Standard error is not buffered by the layer, so what is already waiting
  // on standard output goes first and a transcript keeps its order.
  out_flush();
  err_printf("%s", text.c_str());
}
