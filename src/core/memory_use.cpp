/*
 * Limits glibc's arenas and hands freed memory back through a delayed malloc_trim().
 */
#include "core/memory_use.h"

#include "core/timing.h"

#include <QCoreApplication>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace memory_use {

void limitHeaps()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void trimSoon()
{
#if defined(__GLIBC__)
    // With app as context, the timer's call is dropped once the application object is destroyed.
    if (QCoreApplication *app = QCoreApplication::instance())
        QTimer::singleShot(timing::scaled(timing::memoryTrimDelay), app, [] { malloc_trim(0); });
#endif
}

} // namespace memory_use
