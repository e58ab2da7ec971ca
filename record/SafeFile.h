#pragma once
// Writing a whole file so that a failure never damages what was there: a regular file (or a
// new one) is written beside the target and renamed over it only when complete, with the
// owner, group and mode of the file it replaces; a link is followed, so the link stays; a
// device or a pipe is written in place. A file the user may not write is refused as opening
// it would be ("Permission denied"). Where a rename cannot keep what the file is (further
// hard links, a folder the user may not write in, an owner or group the user cannot give a new
// file), the file is rewritten in place, but only once the whole content has been made and
// room for it claimed. Data files, text exports and pictures all go through here.

#include <cstdio>
#include <functional>
#include <string>

enum class SafeWriteResult { Ok, CannotCreate, WriteFailed };

// write fills the stream and returns "" or the reason it failed. durable: the data reaches the
// disk (fsync) before the rename. reason receives the system's text on any failure.
SafeWriteResult WriteWholeFile(const std::string& path, const std::function<std::string(std::FILE*)>& write,
                               bool durable, std::string& reason);
