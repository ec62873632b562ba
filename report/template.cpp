// The template language: rendering one record, and the template file layout.
#include "report/template.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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
  std::string_view unknown;   // RenderError::unknownfield: the name as written
};

bool room(Output& out, int count) {
  if (checkroom(out.at, out.size, count)) return true;
  out.error = RenderError::overflow;
  return false;
}

// The text of field n (from 1), exactly width characters of it when width
// is above 0; false on a full buffer.
bool putreference(int n, int width, const char* const* fields, Output& out) {
  const char* field = fields[n - 1];
  int length = static_cast<int>(std::strlen(field));
  int count = width > 0 ? width : length;
  if (!room(out, count)) return false;
  int copied = length < count ? length : count;
  std::memcpy(out.buffer + out.at, field, static_cast<size_t>(copied));
  std::memset(out.buffer + out.at + copied, ' ', static_cast<size_t>(count - copied));
  out.at += count;
  return true;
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
  return putreference(n, width, fields, out);
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The number (from 1) of the first field whose name is name, A to Z in
// either case; 0 when none is.
int fieldbyname(std::string_view name) {
  for (int i = 0; i < db.fieldcount && db.fieldnames[i]; ++i) {
    std::string_view have = db.fieldnames[i];
    if (have.size() != name.size()) continue;
    size_t k = 0;
    while (k < name.size() && fold(have[k]) == fold(name[k])) ++k;
    if (k == name.size()) return i + 1;
  }
  return 0;
}

// "{NAME}" or "{NAME:M}" behind the "%": the field of that name, its length
// as with "%N:M". The length is the text behind the last ":" when that is
// at most two digits; a field whose whole name is the text between the
// braces (a name with such a colon of its own) is taken when no field has
// the shorter name. False on a reference without its "}", on a name that
// no field has and on a full buffer.
bool namedreference(const char*& p, const char* const* fields, Output& out) {
  const char* start = p + 1;
  const char* close = start;
  while (*close && *close != '}' && *close != '\n') ++close;
  if (*close != '}') {
    out.error = RenderError::badreference;
    return false;
  }
  p = close + 1;
  std::string_view text(start, static_cast<size_t>(close - start));
  std::string_view name = text;
  int width = 0;
  size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && text.size() - colon - 1 <= 2) {
    std::string_view digits = text.substr(colon + 1);
    bool alldigits = true;
    for (char c : digits) alldigits = alldigits && isdigit(c);
    if (alldigits) {
      name = text.substr(0, colon);
      for (char c : digits) width = width * 10 + (c - '0');
    }
  }
  int n = fieldbyname(name);
  if (n == 0 && name.size() != text.size() && (n = fieldbyname(text)) != 0) width = 0;
  if (n == 0) {
    out.error = RenderError::unknownfield;
    out.unknown = name;
    return false;
  }
  return putreference(n, width, fields, out);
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

// The text a refusal shows: the message, naming an unknown field.
std::string renderrefusal(const Output& out) {
  if (out.error == RenderError::unknownfield)
    return "Unknown field " + std::string(out.unknown) + " in the template";
  return rendermessage(out.error);
}

}  // namespace

bool checkroom(int position, int size, int count) { return position + count < size; }

const char* rendermessage(RenderError error) {
  switch (error) {
    case RenderError::badreference: return "Bad field reference in template -- report stopped";
    case RenderError::overflow: return "Rendering buffer overflow -- report stopped";
    case RenderError::unknownfield: return "Unknown field in the template";
    default: return "";
  }
}

// Eight bytes at a time: the line feeds are the zero bytes of the word xor
// eight line feeds, each marked by its top bit exactly (no carry crosses a
// byte), and summed by one multiplication.
int countlines(const char* text, int length) {
  constexpr uint64_t kFeeds = 0x0A0A0A0A0A0A0A0AULL;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  int lines = 0;
  int i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    std::memcpy(&word, text + i, sizeof word);
    uint64_t y = word ^ kFeeds;
    uint64_t marks = ~(((y & kLow7) + kLow7) | y | kLow7) >> 7;   // 1 in each line feed's byte
    lines += static_cast<int>((marks * 0x0101010101010101ULL) >> 56);
  }
  for (; i < length; ++i)
    if (text[i] == '\n') ++lines;
  return lines;
}

int render(const char* text, const char* const* fields, char* buffer, int size,
           Refusal* why) {
  Output out{buffer, size, 0, RenderError::none, {}};
  const char* p = text;
  while (*p) {
    char c = *p++;
    if (c == '\n') continue;
    bool ok;
    if (c == '%' && *p == '{') {
      ok = namedreference(p, fields, out);
    } else if (c == '%') {
      ok = fieldreference(p, fields, out);
    } else if (c == '\\') {
      ok = escape(p, out);
    } else {
      ok = room(out, 1);
      if (ok) out.buffer[out.at++] = c;
    }
    if (!ok) {
      if (why) *why = Refusal(static_cast<int>(out.error), renderrefusal(out));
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
