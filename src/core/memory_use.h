#pragma once

// Keeps the process from growing with each video watched. The player's
// decoding threads each take a heap of their own from glibc, which keeps
// every heap at its largest; after a few videos most of that is free but not
// returned. Two heaps for all threads, and a trim after each video closes,
// keep the process near its size while playing one video. Elsewhere both do
// nothing.
namespace memory_use {

// Once, at start, before the player's threads exist.
void limitHeaps();
// Soon, on the event loop, once a closing player's threads have ended.
void trimSoon();

} // namespace memory_use
