#pragma once

#include <functional>

// Work that the window must never wait for and that may take as long as it
// needs: loading the player library and starting its cores. It runs on
// threads of its own below normal priority, so that on a machine with few
// cores it takes only what the window and its rendering leave over, instead
// of half of it.
namespace background_work {

void start(std::function<void()> job);

} // namespace background_work
