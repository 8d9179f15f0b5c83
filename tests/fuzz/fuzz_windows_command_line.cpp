// The Windows command-line splitter over any text: joining the words it finds and splitting
// again gives the same words.
#include "platform/windows_command_line.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString line = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList words = WindowsCommandLine::split(line);
    if (WindowsCommandLine::split(WindowsCommandLine::join(words)) != words)
        std::abort();
    return 0;
}
