// Writing to a host file descriptor, for the layer's own posix code: the
// console and the standard streams.
#pragma once

#include <string_view>

// Writes all of bytes, going on after interrupted or partial writes. A
// closed or failing descriptor loses the text: there is no one to tell.
void write_all(int fd, std::string_view bytes);
