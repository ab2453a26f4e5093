#include "fake_preparer.h"

#include "core/errors.h"
#include "core/timing.h"

#include <qcorotimer.h>

namespace {

QCoro::Task<HlsPreparedMedia> answerLater(std::shared_ptr<FakePreparer::Record> record, std::shared_ptr<int> epoch,
                                          QString address)
{
    const int asked = *epoch;
    if (const int delay = record->delayMs.value(address); delay > 0)
        co_await QCoro::sleepFor(timing::Ms(delay));
    if (*epoch != asked)
        throw StateError(QStringLiteral("preparation disposed"), FailureKind::Cancelled);
    const auto cleaned = record->cleaned.constFind(address);
    if (cleaned == record->cleaned.cend())
        co_return HlsPreparedMedia{address, false, std::nullopt, {}};
    co_return HlsPreparedMedia{cleaned->local, true, 302, cleaned->upstream};
}

} // namespace

QCoro::Task<HlsPreparedMedia> FakePreparer::prepare(QString address)
{
    _record->prepared << address;
    return answerLater(_record, _epoch, std::move(address));
}

QCoro::Task<> FakePreparer::check(QString address)
{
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
