// The one runner of the client's commands: a screen runs its work through it and the clerk reads why
// it failed.
#pragma once

#include <functional>

namespace kv::client {

// Runs a command and tells the clerk why it failed: a silent abort ends it quietly (its message was
// shown), any other error shows its text as an error (a refusal of the server in the server's
// words). True when the command ran through.
bool RunCommand(const std::function<void()>& work);

} // namespace kv::client
