#include "JsonDocument.h"

#include <fstream>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>

namespace Veltra {
namespace Utility {
namespace internal {

std::string DumpJson(const nlohmann::json& value) {
    return value.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool RewriteFile(const std::string& fileName, const std::string_view text) {
    std::ofstream out{fileName, std::ios::out | std::ios::trunc | std::ios::binary};
    if (out) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
    }
    return static_cast<bool>(out);
}

// Process-wide generator; its provider keeps no mutable state between draws, so concurrent
// draws need no lock. The function-local static makes its creation thread-safe.
std::string NewUuid() {
    static boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}

}  // namespace internal
}  // namespace Utility
}  // namespace Veltra
