#pragma once
// What stops kvtool's jobs: Ctrl-C (SIGINT, and SIGTERM and SIGHUP alike) and the Escape key
// typed on its terminal. The first request cancels the running jobs through the library's Escape
// poll (they end with -29 and leave no output); a second interrupt leaves at once, removing the
// temporary output files first.
namespace kivo::cli {

// Blocks the interrupt signals in every thread (call before any thread is started) and starts
// the thread that waits for them.
void StartInterruptWatch();

// When standard input is the terminal kvtool runs in the foreground of, stops the terminal from
// echoing and buffering keys and starts a thread that watches it for Escape. The terminal is
// given back by StopEscapeWatch, and on every exit.
void StartEscapeWatch();
void StopEscapeWatch();

} // namespace kivo::cli
