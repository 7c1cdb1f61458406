#pragma once

#include <cstddef>

namespace zembra::db {

// Filled by the build from db/steps/*.sql and db/demo/*.sql (cmake/EmbedScripts.cmake).
struct EmbeddedScript {
    const char* fileName;
    const char* text;
    std::size_t size;
};

extern const EmbeddedScript kEmbeddedSteps[];
extern const std::size_t kEmbeddedStepCount;
extern const EmbeddedScript kEmbeddedDemo[];
extern const std::size_t kEmbeddedDemoCount;

} // namespace zembra::db
