#pragma once

#include <QtGlobal>

// Limits of every JSON document the program reads, the configuration from the workspace and the
// release from the network: parseJsonText refuses deeper or larger text as damaged input, never
// reading it (the decoder and the records built from it recurse once per level).
inline constexpr int maxJsonDepth = 64;
inline constexpr qsizetype maxJsonBytes = 10 * 1024 * 1024;
