// The template language: rendering one record, and the template file layout.
#include "report/template.h"

#include <cstring>

#include "terminal/osfiles.h"

namespace kimo {

namespace {

bool isdigit(char c) { return c >= '0' && c <= '9'; }

// One or two decimal digits at *p, consumed; -1 (and nothing consumed)
// when *p is not a digit.
int twodigits(const char*& p) {
  if (!isdigit(*p)) return -1;
  int value = *p++ - '0';
  if (isdigit(*p)) value = value * 10 + (*p++ - '0');
  return value;
}

// The byte an escape stands for: the letter codes, or the byte itself.
char decode(char c) {
  switch (c) {
    case 'e': return 27;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 's': return ' ';
    case 't': return 9;
    default: return c;
  }
}

struct Output {
  char* buffer;
  int size;
  int at;
  RenderError error;
};

bool room(Output& out, int count) {
  if (checkroom(out.at, out.size, count)) return true;
  out.error = RenderError::overflow;
  return false;
}

// "%N" or "%N:M" behind the "%"; false on a bad reference or a full buffer.
bool fieldreference(const char*& p, const char* const* fields, Output& out) {
  int n = twodigits(p);
  if (n < 1 || n > db.fieldcount) {
    out.error = RenderError::badreference;
    return false;
  }
  int width = 0;
  if (*p == ':') {
    ++p;
    width = twodigits(p);
    if (width < 0) width = 0;
  }
  const char* field = fields[n - 1];
  int length = static_cast<int>(std::strlen(field));
  int count = width > 0 ? width : length;
  if (!room(out, count)) return false;
  int copied = length < count ? length : count;
  for (int i = 0; i < copied; ++i) out.buffer[out.at++] = field[i];
  for (int i = copied; i < count; ++i) out.buffer[out.at++] = ' ';
  return true;
}

// The escape behind the "\"; false on a full buffer. An escape that the end
// of the text cuts off leaves p on the terminating zero and writes nothing.
bool escape(const char*& p, Output& out) {
  int count = twodigits(p);
  char c;
  if (count < 0) {
    count = 1;
    if (*p == 0) return true;
    c = decode(*p++);
  } else {
    if (*p == 0) return true;
    c = *p++;
    if (c == '\\') {
      if (*p == 0) return true;
      c = decode(*p++);
    }
  }
  if (!room(out, count)) return false;
  for (int i = 0; i < count; ++i) out.buffer[out.at++] = c;
  return true;
}

}  // namespace

bool checkroom(int position, int size, int count) { return position + count < size; }

const char* rendermessage(RenderError error) {
  switch (error) {
    case RenderError::badreference: return "Bad field reference in template -- report stopped";
    case RenderError::overflow: return "Rendering buffer overflow -- report stopped";
    default: return "";
  }
}

int countlines(const char* text, int length) {
  int lines = 0;
  for (int i = 0; i < length; ++i)
    if (text[i] == '\n') ++lines;
  return lines;
}

int render(const char* text, const char* const* fields, char* buffer, int size,
           Refusal* why) {
  Output out{buffer, size, 0, RenderError::none};
  const char* p = text;
  while (*p) {
    char c = *p++;
    if (c == '\n') continue;
    bool ok;
    if (c == '%') {
      ok = fieldreference(p, fields, out);
    } else if (c == '\\') {
      ok = escape(p, out);
    } else {
      ok = room(out, 1);
      if (ok) out.buffer[out.at++] = c;
    }
    if (!ok) {
      if (why) *why = Refusal(static_cast<int>(out.error), rendermessage(out.error));
      return 0;
    }
  }
  return out.at;
}

int readtemplate(int handle, char* block) {
  long size = filesize(handle);
  int got = fileread(handle, block, kBlockSize);
  block[kBlockSize] = 0;
  if (got == kBlockSize) return 0;
  if (size < 0 || size >= kBlockSize || got != size) return -1;
  // Its line ends right behind its text, then the filler.
  int end = got;
  for (int lines = countlines(block, got); lines < kTemplateLines && end < kStatusOffset; ++lines)
    block[end++] = '\n';
  std::memset(block + end, kFiller, static_cast<size_t>(kBlockSize - end));
  block[kBlockSize - 1] = '\n';
  templatelayout(block);
  return 0;
}

int templatetext(char* block) {
  int end = kStatusOffset + 1;
  while (end > 0 && block[end - 1] == kFiller) --end;
  block[end] = 0;
  return end;
}

void templatelayout(char* block) {
  // Line ends missing from the text go in front of the filler; each one
  // placed there may cover a byte that was a line end already, so count
  // again until the number settles.
  int missing = 0;
  int end = 0;
  for (;;) {
    int room = kStatusOffset - missing;
    int lines = 0;
    end = 0;
    while (end < room && lines < kTemplateLines)
      if (block[end++] == '\n') ++lines;
    if (lines + missing >= kTemplateLines) break;
    missing = kTemplateLines - lines;
  }
  for (int i = 0; i < missing; ++i) block[end++] = '\n';
  while (end < kStatusOffset + 1) block[end++] = kFiller;
  block[kBlockSize - 1] = '\n';
}

int renderrecord(const char* text, Refusal* why) {
  static char none[1] = "";
  char* fields[kMaxFields];
  for (char*& f : fields) f = none;
  splitrecord(fields, recordbuffer);
  return render(text, fields, renderbuffer, kRenderBufferSize, why);
}

}  // namespace kimo
