#pragma once
// Named points inside writes of several steps, where a crash leaves the most to
// repair. A test installs a handler in a child process that ends the process at
// one of them, and then checks what the next start makes of the files. Without
// a handler a point costs one atomic load.
//
// The points:
//   "replace-written"   a whole-file write's temporary file is flushed; the
//                       rename over the old file has not happened
//   "move-copied"       a copy to another drive is in place under its final
//                       name; the source still exists
//   "rewrite-flushed"   a file rewritten beside itself (a tag repair) is
//                       flushed under its temporary name
//   "download-renamed"  a finished download has its final name; nothing of it
//                       is recorded yet
//   "download-recorded" the download is recorded; the file is not handed on
//   "subscriptions-added" new subscriptions are stored with their download
//                       choice; no first check has run
namespace lumen {

using CrashPointHandler = void (*)(const char* point);
// nullptr removes the handler.
void SetCrashPointHandler(CrashPointHandler handler);
void CrashPoint(const char* point);

} // namespace lumen
