// The configuration reader over any bytes: either a configuration or a FormatError, never a
// crash; a configuration read back from its own file text is the same configuration.
#include "models/config_model.h"
#include "platform/errors.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        const ConfigModel config = ConfigModel::fromFileText(text);
        if (!(ConfigModel::fromFileText(config.toFileText()) == config))
            std::abort();
    } catch (const PlatformError &) {
    }
    return 0;
}
