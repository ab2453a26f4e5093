/*
 * Plays out a scripted preparation as a coroutine: the request is noted, the delay passes, and the
 * scripted result is returned. The record and the epoch counter are held by shared pointers, so a
 * waiting coroutine can still finish after its preparer is gone.
 */
#include "fake_preparer.h"

#include "core/errors.h"
#include "core/timing.h"
#include "services/hls/media_playlist.h"

#include <qcorotimer.h>

namespace {

QCoro::Task<HlsPreparedMedia> answerLater(std::shared_ptr<FakePreparer::Record> record, std::shared_ptr<int> epoch,
                                          QString address, QString variant)
{
    // The counter is read before the wait and compared after it. If it was 0 and dispose() made it
    // 1 meanwhile, the preparation throws as cancelled.
    const int asked = *epoch;
    if (const int delay = record->delayMs.value(address); delay > 0)
        co_await QCoro::sleepFor(timing::Ms(delay));
    if (*epoch != asked)
        throw StateError(QStringLiteral("preparation disposed"), FailureKind::Cancelled);
    const auto cleaned = record->cleaned.constFind(address);
    HlsPreparedMedia media;
    media.url = address;
    if (cleaned != record->cleaned.cend()) {
        media.url = cleaned->local;
        media.local = true;
        media.status = 302;
        media.uncleanedUrl = cleaned->upstream;
    }
    // With the labels "low" and "high" and index 1 chosen, address "a" becomes "a#high". For a
    // cleaned address the suffix follows the local copy.
    if (const auto labels = record->variants.constFind(address); labels != record->variants.cend()) {
        media.variants = *labels;
        media.variant = hls::variantFor(*labels, variant);
        // Each variant its own address, as a cleaned copy of each would be.
        media.url += QStringLiteral("#") + labels->at(media.variant);
    }
    co_return media;
}

} // namespace

QCoro::Task<HlsPreparedMedia> FakePreparer::prepare(QString address, QString variant)
{
    _record->prepared << address;
    _record->variantsAsked << variant;
    return answerLater(_record, _epoch, std::move(address), std::move(variant));
}

QCoro::Task<> FakePreparer::check(QString address)
{
    // The address is noted before the script runs, so a check that throws is recorded too.
    _record->checked << address;
    if (_record->checkAnswer)
        _record->checkAnswer(address);
    co_return;
}

void FakePreparer::dispose()
{
    ++*_epoch;
    _record->disposed = true;
}
