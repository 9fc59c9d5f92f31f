#pragma once

#include <string>
#include <vector>

#include "byte_sink.h"

// Keeps every write as it came, so tests see both the bytes and how they were
// split into writes.
class RecordingSink : public ByteSink {
public:
    void write(const char* bytes, std::size_t size) override { writes.emplace_back(bytes, size); }

    std::string bytes() const {
        std::string all;
        for (const std::string& w : writes) {
            all += w;
        }
        return all;
    }

    std::vector<std::string> writes;
};
