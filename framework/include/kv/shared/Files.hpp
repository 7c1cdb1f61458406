#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kv {

// Replaces `path` with `content` so that a reader sees either the old or the new file, never a
// part of one: the text goes to a temporary file in the same folder, is flushed to disk and
// renamed over the old file. The file gets the permission bits `mode` (e.g. 0600 for settings
// that hold secrets). Throws std::runtime_error on failure; the old file is then untouched.
void WriteFileAtomically(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);

// The whole file as bytes; throws std::runtime_error when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

// True when `name` is a bare file name: not empty, no folder part, not "." or "..".
bool IsBareFileName(std::string_view name);

} // namespace kv
