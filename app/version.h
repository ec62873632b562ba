// The program's version: the title screen shows "Version 2.6", and
// "kimo --version" prints "kimo 2.6".
#pragma once

namespace kimo {

constexpr const char kVersion[] = "2.6";

}  // namespace kimo
