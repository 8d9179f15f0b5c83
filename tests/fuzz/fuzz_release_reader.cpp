// The release document from the network over any bytes: either a release or a FormatError,
// never a crash.
#include "models/update_info_model.h"
#include "platform/errors.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const PlatformFlavor platform : {PlatformFlavor::windows, PlatformFlavor::unix}) {
        try {
            UpdateInfo::fromGitHubRelease(parseJsonText(text), platform);
        } catch (const PlatformError &) {
        }
    }
    return 0;
}
