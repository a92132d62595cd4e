#include "input.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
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

StandardInput::StandardInput(Cursor& cursor) : cursor(cursor) {
#ifdef _WIN32
  // From a file or a pipe, text mode would end the input at a byte 0x1A
  // and, after a carriage return, wait for the next byte to see whether a
  // newline follows. A console hands over whole lines, each ended by CR LF,
  // and there text mode ends the input at Ctrl-Z, as a Windows user ends
  // it. A console is what has a console mode: NUL, a device too, has none.
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(inputDescriptor));
  if (GetConsoleMode(handle, &mode) == 0) {
    _setmode(inputDescriptor, _O_BINARY);
  }
#endif
}

StandardInput::~StandardInput() {
  if (next < filled) {
    // Fails, rightly, where the input cannot seek.
#ifdef _WIN32
    _lseeki64(inputDescriptor, -static_cast<long long>(filled - next), SEEK_CUR);
#else
    lseek(inputDescriptor, -static_cast<off_t>(filled - next), SEEK_CUR);
#endif
  }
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
