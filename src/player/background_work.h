#pragma once

#include <functional>

// Work that the window must never wait for and that may take as long as it
// needs: mapping the player library. It runs on threads of its own below
// normal priority, so that on a machine with few cores it takes only what the
// window and its rendering leave over, instead of half of it. Nothing that
// starts threads of its own belongs here: on Linux they would inherit the
// lower priority (a player core's would then play below everything else).
namespace background_work {

void start(std::function<void()> job);

} // namespace background_work
