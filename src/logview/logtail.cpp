#include "logview/logtail.h"

#include "logview/logblockreader.h"

#include <climits>
#include <vector>

const char LogTail::kCutMark[] = "[\xe2\x80\xa6]";

LogTail LogTail::read(const QSharedPointer<const LogFile> &file, qint64 end, const Options &options)
{
    LogTail tail;
    tail.begin = end;
    const LogBlockReader reader(file, options.blockSize);
    const bool filtered = options.filter.isActive();
    const int want = options.lines < 0 ? INT_MAX : options.lines;
    auto stopRequested = [&] { return options.stop && options.stop->load(std::memory_order_relaxed); };

    // Newest first while going back; a line's bytes plus what a QByteArray costs.
    std::vector<QByteArray> newestFirst;
    qint64 held = 0;
    qint64 top = end;
    bool done = want == 0;
    while (!done && top > 0) {
        if (stopRequested()) {
            tail.stopped = true;
            break;
        }
        const LogBlock block = reader.readBefore(top);
        if (block.failed) {
            tail.failed = true;
            break;
        }
        for (int i = block.rows.size() - 1; i >= 0 && !done; --i) {
            const LogRow &row = block.rows.at(i);
            if (options.lines < 0 && row.begin < options.from && (filtered || !newestFirst.empty())) {
                done = true;
                break;
            }
            if (filtered && !options.filter.accepts(row.text, LogLine::level(row.text), options.stop)) {
                if (stopRequested())
                    break;
                continue;
            }
            QByteArray line;
            if (row.cutBefore)
                line += kCutMark;
            line += row.text.toUtf8();
            if (row.cutAfter)
                line += kCutMark;
            line += '\n';
            held += line.size() + qint64(sizeof(QByteArray)) + 24;
            newestFirst.push_back(std::move(line));
            tail.begin = row.begin;
            if (int(newestFirst.size()) >= want) {
                done = true;
            } else if (held >= options.maxHeld) {
                tail.limited = row.begin > 0;
                done = true;
            }
        }
        if (stopRequested()) {
            tail.stopped = true;
            break;
        }
        if (!done)
            top = block.begin;
    }
    if (tail.stopped)
        return tail;

    qint64 size = 0;
    for (const QByteArray &line : newestFirst)
        size += line.size();
    tail.text.reserve(int(size));
    for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it)
        tail.text += *it;
    tail.lines = int(newestFirst.size());
    return tail;
}
