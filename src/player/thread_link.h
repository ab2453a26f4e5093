#pragma once

#include <mutex>

// How a libmpv or render thread reaches an object of the UI thread that may
// be destroyed while they run: the object leaves under the lock first thing
// in its destructor, and the other threads use it only under the same lock
// (to post to it, never to call it directly).
template<typename T>
class ThreadLink
{
public:
    explicit ThreadLink(T *target)
        : _target(target)
    {
    }

    void leave()
    {
        std::lock_guard lock(_mutex);
        _target = nullptr;
    }

    // Runs f with the target while it is there.
    template<typename F>
    void withTarget(F &&f)
    {
        std::lock_guard lock(_mutex);
        if (_target)
            f(_target);
    }

private:
    std::mutex _mutex;
    T *_target;
};
