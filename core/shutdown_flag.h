#pragma once
// The program-wide "a shutdown was requested" flag. Set once by the main
// window's shutdown request and never cleared; code that ran a dialog or a
// nested wait checks it and returns at once, and timer handlers do nothing
// once it is set. Any thread may read it.
namespace lumen {

bool ShutdownRequested();
// Sets the flag; true for the call that set it, false when it was set already.
bool SetShutdownRequested();
// Tests only: clears the flag again.
void ResetShutdownRequestedForTests();

} // namespace lumen
