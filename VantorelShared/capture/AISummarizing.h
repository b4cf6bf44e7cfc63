#pragma once

#include <string>

namespace vantorel {

// Summarises recognised text. Blocks until done; throws on failure.
class AISummarizing {
public:
    virtual ~AISummarizing() = default;

    virtual std::string summarize(const std::string& ocrText) = 0;
};

} // namespace vantorel
