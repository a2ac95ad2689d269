#pragma once

#include <QByteArray>

#include <zlib.h>

namespace TestSupport {

/// data compressed in one go, as a server would send it: windowBits 15 for
/// zlib ("deflate"), 15 + 16 for gzip, -15 for a raw deflate stream.
inline QByteArray compressed(const QByteArray &data, int windowBits, int level = 9)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.truncate(int(z.total_out));
    deflateEnd(&z);
    return out;
}

} // namespace TestSupport
