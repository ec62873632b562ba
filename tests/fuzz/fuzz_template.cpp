// A template file of any bytes rendered for a record of any bytes: the
// rendering never reads past the template text or writes past its buffer,
// and what it reports written fits in the buffer.
#include <cstring>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/records.h"
#include "fuzz/fuzzsupport.h"
#include "report/template.h"

using namespace kimo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string file = fuzzing::part(input, 0);
  std::string record = fuzzing::part(input, 1);
  fuzzing::run(
      [&] {
        static char block[kBlockSize + 1];
        std::memset(block, kFiller, kBlockSize);
        block[kBlockSize - 1] = '\n';
        block[kBlockSize] = 0;
        std::memcpy(block, file.data(), std::min(file.size(), static_cast<size_t>(kBlockSize)));
        templatelayout(block);
        fuzzing::check(block[kBlockSize - 1] == '\n', "template layout ends with a line feed");
        fuzzing::check(countlines(block, kBlockSize - 1) >= kTemplateLines, "template has its lines");
        templatetext(block);
        // Up to 16 fields cut from the record bytes at line feeds.
        static std::string fields[kMaxFields];
        const char* refs[kMaxFields];
        size_t at = 0;
        for (int i = 0; i < kMaxFields; ++i) {
          size_t end = record.find('\n', at);
          if (end == std::string::npos) end = record.size();
          fields[i] = at < record.size() ? record.substr(at, end - at) : std::string();
          fields[i] = fields[i].c_str();  // a field ends at a zero byte
          refs[i] = fields[i].c_str();
          at = end + 1;
        }
        dbstate.fieldcount = 1 + static_cast<int>(record.size() % kMaxFields);
        int n = render(block, refs, renderbuffer, kRenderBufferSize);
        fuzzing::check(n >= 0 && n < kRenderBufferSize, "rendered length within the buffer");
      },
      {});
  return 0;
}
