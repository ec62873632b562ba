// The host's encoding for one test: a locale and KIMO_CHARSET set for the
// life of the object, the C locale and no KIMO_CHARSET again afterwards
// (how every other test runs).
#pragma once

namespace kimo::testing {

class HostLocale {
 public:
  // locale: "C" or "C.UTF-8"; forced: KIMO_CHARSET, or null for none.
  explicit HostLocale(const char* locale, const char* forced = nullptr);
  ~HostLocale();
  HostLocale(const HostLocale&) = delete;
  HostLocale& operator=(const HostLocale&) = delete;
};

}  // namespace kimo::testing
