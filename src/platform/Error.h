#pragma once
// The one exception type of the program. Its text is UTF-8 and is what the
// top-level error report shows.
#include <stdexcept>
#include <string>

namespace halvorn {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace halvorn
