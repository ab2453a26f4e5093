#pragma once

#include "services/hls/playlist_preparer.h"

#include <QMap>
#include <QStringList>
#include <functional>
#include <memory>

// A playlist preparation the test decides: an address comes back as it is,
// at once or after the delay the test gives it, or as the cleaned copy the
// test names for it; check()
// answers what the test says. What it was asked outlives it, in the record
// the test keeps.
class FakePreparer : public PlaylistPreparer
{
public:
    struct Record
    {
        struct Cleaned
        {
            QString local;    // what the player opens
            QString upstream; // what plays the episode without cleaning
        };
        QMap<QString, Cleaned> cleaned;
        QMap<QString, int> delayMs; // by address
        // Throws to say what an address answers; returns when it answers well.
        std::function<void(const QString &)> checkAnswer;
        // A master of several variants, by address: their labels.
        QMap<QString, QStringList> variants;
        QStringList prepared;
        QStringList variantsAsked; // the label each preparation was asked for
        QStringList checked;
        bool disposed = false;
    };

    explicit FakePreparer(std::shared_ptr<Record> record) : _record(std::move(record)) {}

    using PlaylistPreparer::prepare;
    QCoro::Task<HlsPreparedMedia> prepare(QString address, QString variant) override;
    QCoro::Task<> check(QString address) override;
    void dispose() override;

private:
    std::shared_ptr<Record> _record;
    // Each preparation waits on its own, and ends cancelled when the
    // preparer was disposed meanwhile.
    std::shared_ptr<int> _epoch = std::make_shared<int>(0);
};
