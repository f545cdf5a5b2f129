#include "util/diag.hpp"

#include <unistd.h>

#include <string>

#include "util/atomic_file.hpp"

namespace kavo::util {

void diag(std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  // One write keeps concurrent lines whole; a short write is continued.
  (void)write_all(STDERR_FILENO, buf);
}

}  // namespace kavo::util
