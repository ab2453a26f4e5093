/*
 * Declares stateless conversions that need no instance: the caller passes in the error and the
 * generation, and gets a PlaybackFailure back by value. Exceptions arrive as std::exception_ptr,
 * so code that has caught something can hand it on without knowing its type.
 */
#pragma once

#include "services/playback/playback_error.h"

#include <exception>
#include <optional>

// Turns exceptions and player error texts into PlaybackFailure values by
// looking for fixed fragments in the lower-cased text; the first match wins.
class PlaybackErrorMapper
{
public:
    static PlaybackFailure fromApi(const std::exception_ptr &error, int generation);
    static PlaybackFailure fromNative(const QString &text, int generation, const std::optional<QString> &host,
                                      const QString &stage);
    static PlaybackFailure openException(const std::exception_ptr &error, int generation,
                                         const std::optional<QString> &host = std::nullopt);
    static PlaybackFailure metadataTimeout(int generation, const std::optional<QString> &host = std::nullopt);
    static PlaybackFailure invalidUrl(int generation);
    static PlaybackFailure noEpisode(int generation);
    static PlaybackFailure progressError(const std::exception_ptr &error, int generation, bool saving);

    // Takes the parts of a failure one by one, with no exception to inspect. A failure whose host
    // is nullopt is logged by PlaybackLog::failureLine as "host=-".
    static PlaybackFailure failureOf(const QString &code, const QString &stage, const QString &message,
                              const QString &nativeText, int generation, bool retryable, int priority,
                              const std::optional<QString> &host = std::nullopt);
};
