/*
 * Hands out standard input byte by byte, refilling the buffer only when all of it is taken and
 * telling the cursor of each refill.
 */
#include "input.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

constexpr int inputDescriptor = 0;

// read(2), or a failure with errno set.
long readSome(char* into, std::size_t most) {
#ifdef _WIN32
  return _read(inputDescriptor, into, static_cast<unsigned>(most));
#else
  return static_cast<long>(read(inputDescriptor, into, most));
#endif
}

}  // namespace

StandardInput::~StandardInput() {
#ifndef _WIN32
  // With 10 bytes filled and 7 taken, the file offset moves back 3.
  if (next < filled) {
    // Fails, rightly, where the input cannot seek.
    lseek(inputDescriptor, -static_cast<off_t>(filled - next), SEEK_CUR);
  }
#endif
}

int StandardInput::peek() {
  if (next == filled && !ended) {
    readMore();
  }
  // The cast makes byte 0xFF 255, not -1, which is end.
  return next < filled ? static_cast<unsigned char>(buffer[next]) : end;
}

void StandardInput::readMore() {
  long got = 0;
  do {
    got = readSome(buffer.data(), buffer.size());
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    ended = true;
    // At a plain end errno may be stale, so 0 is stored.
    systemError = got < 0 ? errno : 0;
    return;
  }
  next = 0;
  filled = static_cast<std::size_t>(got);
  cursor.handedOver(buffer.data(), filled);
}
