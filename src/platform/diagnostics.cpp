/*
 * Sends each line to the replaced sink or, without one, as UTF-8 to standard output, flushed so
 * that it appears at once.
 */
#include "platform/diagnostics.h"

#include <cstdio>

namespace {
Diagnostics::Sink &currentSink()
{
    static Diagnostics::Sink sink;
    return sink;
}
} // namespace

void Diagnostics::line(const QString &text)
{
    if (const Sink &sink = currentSink()) {
        sink(text);
        return;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Diagnostics::setSink(Sink sink)
{
    currentSink() = std::move(sink);
}
