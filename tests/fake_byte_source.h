#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_source.h"

// Delivers fixed pieces of input, one per read, the way a terminal delivers
// lines and a pipe delivers what was written.
class FakeByteSource final : public ByteSource {
public:
    // The whole input, cut into pieces of `chunk` bytes.
    FakeByteSource(const std::string& input, std::size_t chunk) {
        for (std::size_t at = 0; at < input.size(); at += chunk) {
            pieces_.push_back(input.substr(at, chunk));
        }
    }
    // Exactly these pieces; an empty piece is an end of input. After the last
    // piece the input ends, or fails when `then_fail` is set.
    explicit FakeByteSource(std::vector<std::string> pieces, bool then_fail = false)
        : pieces_(std::move(pieces)), then_fail_(then_fail) {}

    long read(char* buffer, std::size_t capacity) override {
        ++reads_;
        if (next_ == pieces_.size()) {
            return then_fail_ ? -1 : 0;
        }
        std::string& piece = pieces_[next_];
        const std::size_t size = std::min(capacity, piece.size());
        std::memcpy(buffer, piece.data(), size);
        piece.erase(0, size);
        if (piece.empty()) {
            ++next_;
        }
        return static_cast<long>(size);
    }

    std::string unread() const {
        std::string rest;
        for (std::size_t i = next_; i < pieces_.size(); ++i) {
            rest += pieces_[i];
        }
        return rest;
    }

    int reads() const { return reads_; }

private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
    bool then_fail_ = false;
    int reads_ = 0;
};
