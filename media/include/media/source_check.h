#pragma once
// Sources that are not files. Opening a named pipe waits until something writes into it, a device
// or a socket may never answer, and a folder is not media: such a name is refused with a message
// of ours before anything opens it.
#include <string>

// Why the source cannot be read as a file: "这是一个命名管道，不是文件" and the like for a named
// pipe, a device, a socket or a folder. Empty for a regular file (also one reached through a link),
// for a name that does not exist (its open tells) and for URLs ("http://…", "rtp:…"), which their
// protocols read. "unicode:utf8:" and "file:" names are looked at as the files they name.
std::string NotAFileReason(const std::string& name);
