// Where a writer of restored bytes puts them: the restored image file, or a
// test's memory.
#pragma once

#include <cstddef>

namespace plux {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const unsigned char* bytes, std::size_t count) = 0;
};

}  // namespace plux
