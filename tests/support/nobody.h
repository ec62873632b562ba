// Running as the unprivileged user "nobody", for tests of modes, owners and
// files the user cannot write (they need root to start with).
#pragma once
#include <string>

namespace kimo::testing {

// A setup for a child process (walkinchild, runcommand): the child runs as
// "nobody" (uid and gid 65534), without supplementary groups. An empty
// text, or why it could not.
std::string asnobody();
constexpr int kNobody = 65534;

}  // namespace kimo::testing
