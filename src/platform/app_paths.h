#pragma once

#include <QString>

namespace AppPaths {
// The folder of the running executable: the application folder that holds `workspace`.
QString applicationDir();
} // namespace AppPaths
