// Bytes from the driver's connection through the HTTP answer reader: whatever
// comes, it holds no more than its limit, takes no byte twice, and reads the
// same answer however the bytes are cut into reads.
#include "client/httpresponseparser.h"

#include "fuzzcheck.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Outcome
{
    HttpResponseParser::State state;
    HttpResponseParser::Failure failure;
    int status;
    QByteArray body;
    bool keeps;
};

Outcome read(const QByteArray &raw, qint64 limit, int piece, bool close)
{
    HttpResponseParser parser(limit);
    int at = 0;
    while (at < raw.size() && !parser.isDone() && !parser.isFailed()) {
        const int n = qMin(piece, raw.size() - at);
        const qint64 used = parser.feed(raw.constData() + at, n);
        FUZZ_CHECK(used >= 0 && used <= n);
        FUZZ_CHECK(parser.body().size() <= limit);
        FUZZ_CHECK(parser.heldBytes() <= 2 * limit + 1);
        at += n;
        if (used < n)
            FUZZ_CHECK(parser.isDone() || parser.isFailed());
    }
    if (close)
        parser.finish();
    FUZZ_CHECK(!close || parser.isDone() || parser.isFailed());
    if (parser.isFailed() && parser.failure() == HttpResponseParser::Failure::TooLarge)
        FUZZ_CHECK(parser.body().isEmpty());
    return {parser.state(), parser.failure(), parser.statusCode(), parser.body(), parser.keepsConnection()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // first byte: the limit (small, so that the fuzzer reaches it) and whether the connection ends
    const qint64 limit = 64 + (data[0] & 0x7f) * 64;
    const bool close = data[0] & 0x80;
    const int piece = 1 + data[1] % 13;
    const QByteArray raw(reinterpret_cast<const char *>(data) + 2, int(size - 2));

    const Outcome whole = read(raw, limit, raw.size() + 1, close);
    const Outcome cut = read(raw, limit, piece, close);
    FUZZ_CHECK(whole.state == cut.state);
    FUZZ_CHECK(whole.failure == cut.failure);
    if (whole.state == HttpResponseParser::State::Done) {
        FUZZ_CHECK(whole.status == cut.status);
        FUZZ_CHECK(whole.body == cut.body);
        FUZZ_CHECK(whole.keeps == cut.keeps);
    }
    return 0;
}
