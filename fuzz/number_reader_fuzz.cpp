// Differential fuzz target for NumberReader.
//
// The fuzzer chooses the bytes of standard input and how the source hands them
// out: a terminal gives a line per read, a pipe what was written, and a sign, a
// CR, a 0x1A or a run of digits can fall on any boundary. The reader under test
// gets the bytes through such a source; a plain model reads the same bytes as
// one string. After every read both must agree on the operand, the failed and
// end states, and what is left for the next read. Any difference aborts.
//
// Input layout:
//   byte 0       bits 0-1: number of reads - 1 (1 to 4)
//                bit 2:    after the last byte the source fails (-1) rather
//                          than ending (0)
//                bits 3-6: number of chunk bytes that follow (0 to 15)
//   chunk bytes  one per read of the source, in order: 0 an end of input (the
//                read returns 0), 255 a failed read (-1), 1-250 that many
//                bytes, 251-254 4095, 4096, 4097 or 8192 bytes (more than the
//                reader asks for is cut to what it asks for)
//   the rest     the input bytes; once the chunk bytes are used up, every read
//                gets as much as it asks for.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "number_reader.h"

namespace {

[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "number reader fault: %s\n", what);
    std::abort();
}

void expect(bool holds, const char* what) {
    if (!holds) {
        fault(what);
    }
}

// How the source answers one read.
struct Chunk {
    enum Kind { bytes, end, error } kind;
    std::size_t size;
};

Chunk chunk_from(std::uint8_t code) {
    switch (code) {
        case 0: return {Chunk::end, 0};
        case 255: return {Chunk::error, 0};
        case 251: return {Chunk::bytes, 4095};
        case 252: return {Chunk::bytes, 4096};
        case 253: return {Chunk::bytes, 4097};
        case 254: return {Chunk::bytes, 8192};
        default: return {Chunk::bytes, code};
    }
}

// Plays back the input as the fuzzer cut it, and watches how it is used.
class ScriptedSource final : public ByteSource {
public:
    ScriptedSource(std::string input, std::vector<Chunk> chunks, bool fail_at_end)
        : input_(std::move(input)), chunks_(std::move(chunks)), fail_at_end_(fail_at_end) {}

    long read(char* buffer, std::size_t capacity) override {
        // Past an end, a failure or a Ctrl+Z nothing more may be asked for:
        // on a terminal that read would wait for keys that are not for it.
        expect(!finished_, "read the source after its end");
        expect(capacity > 0, "asked for no bytes");
        ++calls_;
        Chunk chunk{Chunk::bytes, capacity};
        if (next_chunk_ < chunks_.size()) {
            chunk = chunks_[next_chunk_++];
        }
        if (chunk.kind == Chunk::bytes && at_ == input_.size()) {
            chunk.kind = fail_at_end_ ? Chunk::error : Chunk::end;
        }
        if (chunk.kind != Chunk::bytes) {
            finished_ = true;
            return chunk.kind == Chunk::end ? 0 : -1;
        }
        const std::size_t size = std::min({chunk.size, capacity, input_.size() - at_});
        std::memcpy(buffer, input_.data() + at_, size);
        if (std::memchr(input_.data() + at_, 0x1A, size) != nullptr) {
            finished_ = true;
        }
        at_ += size;
        return static_cast<long>(size);
    }

    // The input as the program sees it: up to the first end of input the
    // source will report. A read that stops short of a chunk's size does not
    // end the input.
    std::string whole_text() const {
        std::size_t at = 0;
        for (const Chunk& chunk : chunks_) {
            if (chunk.kind != Chunk::bytes) {
                return input_.substr(0, at);
            }
            at = std::min(input_.size(), at + std::min(chunk.size, NumberReader::chunk_size));
        }
        return input_;
    }

    // Raw bytes handed out so far, and whether the source has said its last.
    std::size_t delivered() const { return at_; }
    bool finished() const { return finished_; }
    int calls() const { return calls_; }

    // Raw bytes the reader has not asked for yet but would still get.
    std::string undelivered() const { return finished_ ? std::string() : whole_text().substr(at_); }

private:
    std::string input_;
    std::vector<Chunk> chunks_;
    bool fail_at_end_;
    std::size_t next_chunk_ = 0;
    std::size_t at_ = 0;
    bool finished_ = false;
    int calls_ = 0;
};

// Text mode: the input ends at the first Ctrl+Z and carries no carriage return.
std::string as_text(const std::string& raw) {
    std::string text;
    for (const char c : raw) {
        if (c == 0x1A) {
            break;
        }
        if (c != '\r') {
            text += c;
        }
    }
    return text;
}

// The reference: the rules of a formatted number read, spelt out over a string.
class ModelReader {
public:
    explicit ModelReader(std::string text) : text_(std::move(text)) {}

    void read(Number& operand) {
        if (failed_ || at_end_) {
            failed_ = true;
            return;
        }
        skip_blanks();
        if (at_ == text_.size()) {
            at_end_ = failed_ = true;
            return;
        }
        bool negative = false;
        if (text_[at_] == '+' || text_[at_] == '-') {
            negative = text_[at_] == '-';
            ++at_;
            skip_blanks();
        }
        std::string digits;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            digits += text_[at_++];
        }
        at_end_ = at_ == text_.size();
        // Compare as decimal strings: leading zeros dropped, then by length and
        // digit by digit against the bound for the sign.
        const std::size_t first_significant = std::min(digits.find_first_not_of('0'), digits.size());
        const std::string significant = digits.substr(first_significant);
        const std::string bound = negative ? "2147483648" : "2147483647";
        const bool fits = significant.size() < bound.size() ||
                          (significant.size() == bound.size() && significant <= bound);
        if (digits.empty() || !fits) {
            failed_ = true;
            operand = 0;
            return;
        }
        std::int64_t value = significant.empty() ? 0 : std::stoll(significant);
        operand = static_cast<Number>(negative ? -value : value);
    }

    bool failed() const { return failed_; }
    bool at_end() const { return at_end_; }
    std::string rest() const { return text_.substr(at_); }

private:
    void skip_blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || (text_[at_] >= '\t' && text_[at_] <= '\r'))) {
            ++at_;
        }
    }

    std::string text_;
    std::size_t at_ = 0;
    bool failed_ = false;
    bool at_end_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const int reads = (data[0] & 3) + 1;
    const bool fail_at_end = (data[0] & 4) != 0;
    const std::size_t chunk_count = std::min<std::size_t>((data[0] >> 3) & 15, size - 1);
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < chunk_count; ++i) {
        chunks.push_back(chunk_from(data[1 + i]));
    }
    const std::size_t header = 1 + chunk_count;
    const std::string input(reinterpret_cast<const char*>(data) + header, size - header);

    ScriptedSource source(input, chunks, fail_at_end);
    NumberReader reader(source);
    ModelReader model(as_text(source.whole_text()));

    Number operand = 77;
    Number expected = 77;
    for (int i = 0; i < reads; ++i) {
        const bool already_over = model.failed() || model.at_end();
        const int calls_before = source.calls();
        reader.read(operand);
        model.read(expected);
        expect(operand == expected, "operand differs");
        expect(reader.failed() == model.failed(), "failed state differs");
        expect(reader.at_end() == model.at_end(), "end state differs");
        const std::string left = std::string(reader.pending(), reader.pending_size()) +
                                 as_text(source.undelivered());
        expect(left == model.rest(), "what is left differs");
        // A read after a failure or the end touches nothing.
        expect(!already_over || source.calls() == calls_before, "read the source after a failure");
        // The stopping character is held in the reader's buffer, not fetched
        // ahead: no read asks the source for more than the number needed.
        expect(model.at_end() || reader.pending_size() > 0, "read past the stopping character");
    }
    return 0;
}
