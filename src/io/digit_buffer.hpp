// Room for the characters of one field: on the stack for every width in use, on the heap for
// a layout that asks for more.
#pragma once

#include <cstddef>
#include <memory>

namespace zor::io {

class DigitBuffer {
public:
    explicit DigitBuffer(std::size_t size)
        : large_(size > SMALL ? std::make_unique<char[]>(size) : nullptr),
          data_(large_ ? large_.get() : small_),
          size_(size)
    {
    }
    DigitBuffer(const DigitBuffer&) = delete;
    DigitBuffer& operator=(const DigitBuffer&) = delete;
    char* begin() { return data_; }
    char* end() { return data_ + size_; }

private:
    static constexpr std::size_t SMALL = 128;
    char small_[SMALL];
    std::unique_ptr<char[]> large_;
    char* data_;
    std::size_t size_;
};

}  // namespace zor::io
