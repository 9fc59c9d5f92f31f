// SPDX-License-Identifier: MIT
// A program with another object's package note linked in beside its own, as
// a toolchain's start-up objects can bring one: it must still carry exactly
// one, its own (packaging/linux/package_note.ld).
#include <cstdint>

namespace {

struct ForeignNote {
    std::uint32_t name_size = 4;
    std::uint32_t description_size = 12;
    std::uint32_t type = 0xcafe1a7e;
    char name[4] = {'F', 'D', 'O', '\0'};
    char description[12] = R"({"x":"y"})";
};

[[gnu::used, gnu::section(".note.package")]] alignas(4) const ForeignNote foreign_note{};

}  // namespace

int main() {
    return 0;
}
