#pragma once

#include <memory>

// Tells a suspended coroutine whether the object that started it still exists.
// A QPointer is no use for that: it clears only in ~QObject, after the derived
// members are already gone, and a wait can end inside a destructor (an aborted
// reply resumes its waiter at once). The owner calls end() first thing in its
// destructor; coroutines take a token before their first wait and check it
// after every wait.
class LifeGuard
{
public:
    class Token
    {
    public:
        explicit operator bool() const { return *_alive; }

    private:
        friend class LifeGuard;
        explicit Token(std::shared_ptr<const bool> alive) : _alive(std::move(alive)) {}
        std::shared_ptr<const bool> _alive;
    };

    LifeGuard() = default;
    LifeGuard(const LifeGuard &) = delete;
    LifeGuard &operator=(const LifeGuard &) = delete;
    ~LifeGuard() { end(); }

    Token token() const { return Token(_alive); }
    void end() { *_alive = false; }

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
