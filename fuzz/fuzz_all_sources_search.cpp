// The search across all sources: each document of the input is one source's
// answer to the search, made into its group (or a failed one), and the groups
// laid out as the rows of the list. The first byte sets the columns.
#include "core/errors.h"
#include "core/json_value.h"
#include "fuzz_support.h"
#include "models/video.h"
#include "screens/search/source_groups.h"

using namespace source_groups;

namespace {

void checkRows(const QList<Group> &groups, const QList<Row> &rows, int columns)
{
    int r = 0;
    int cards = 0;
    for (int g = 0; g < groups.size(); ++g) {
        FUZZ_CHECK(r < rows.size() && rows[r].group == g && rows[r].isHeading());
        const int shown = groups[g].state == State::Found ? int(groups[g].videos.size()) : 0;
        FUZZ_CHECK(rows[r].lastOfGroup == (shown == 0));
        ++r;
        for (int first = 0; first < shown; ++r) {
            FUZZ_CHECK(r < rows.size());
            const Row &row = rows[r];
            FUZZ_CHECK(row.group == g && row.first == first && row.count >= 1 && row.count <= columns);
            first += row.count;
            FUZZ_CHECK(row.lastOfGroup == (first == shown));
            FUZZ_CHECK(rowOf(rows, {g, row.first}) == r && rowOf(rows, {g, first - 1}) == r);
        }
        cards += shown;
    }
    FUZZ_CHECK(r == rows.size());

    // Tab from the first card visits every card once, in order, and comes
    // back the same way; every step lands on a card.
    Card at = step(rows, {}, Move::First);
    FUZZ_CHECK(at.valid() == (cards > 0));
    int visited = 0;
    Card previous;
    while (at.valid()) {
        FUZZ_CHECK(++visited <= cards);
        FUZZ_CHECK(rowOf(rows, at) >= 0);
        if (previous.valid())
            FUZZ_CHECK(step(rows, at, Move::Previous) == previous);
        for (Move move : {Move::Up, Move::Down}) {
            const Card to = step(rows, at, move);
            FUZZ_CHECK(!to.valid() || rowOf(rows, to) >= 0);
        }
        previous = at;
        at = step(rows, at, Move::Next);
    }
    FUZZ_CHECK(visited == cards);
    FUZZ_CHECK(!cards || step(rows, {}, Move::Last) == previous);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    if (size == 0)
        return 0;
    const int columns = 1 + data[0] % 8;
    const QList<QByteArray> answers = fuzz::documents(fuzz::bytes(data + 1, size - 1));
    QList<Group> groups;
    for (int i = 0; i < answers.size() && i < 64; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        const auto answer = json::parseObject(answers[i]);
        try {
            if (!answer)
                throw JsonTypeError(QStringLiteral("not an object"));
            const VideoPage page = VideoPage::fromJson(*answer, id);
            const Group group = found(id, id, page);
            FUZZ_CHECK(group.state == State::Found);
            FUZZ_CHECK(group.videos.size() <= kMaxPerSource);
            FUZZ_CHECK(group.videos.size() == std::min<qsizetype>(page.list.size(), kMaxPerSource));
            FUZZ_CHECK(group.total >= group.videos.size());
            for (qsizetype v = 0; v < group.videos.size(); ++v)
                FUZZ_CHECK(group.videos[v].toJson() == page.list[v].toJson());
            groups << group;
        } catch (const JsonTypeError &) {
            groups << missing(id, id, i % 2 ? State::Failed : State::Late);
        }
    }
    // Some sources lay out a card a row, as portrait ones do in a narrow window.
    const auto columnsOf = [&](const Group &g) { return g.sourceId.endsWith(QLatin1Char('1')) ? 1 : columns; };
    const QList<Row> laid = rows(groups, columnsOf);
    checkRows(groups, laid, columns);
    return 0;
}
