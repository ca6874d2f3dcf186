// The fallback of a destructor that finishes what its owner did not close: a failure to finish
// is logged at ERROR, never thrown out of the destructor.
//     ~Writer() { if (!closed_) internal::CloseOrLog(__func__, [this] { Close(); }); }
#pragma once

#include <exception>

#include <marnel/logging/Logging.h>

namespace Veltra::BAM::internal {

// Runs 'close'; the text of a std::exception it throws becomes an ERROR line naming 'function'
// (the destructor's own __func__, as its log line would). A logger that fails is ignored.
template <typename Close>
void CloseOrLog(const char* function, Close&& close) noexcept {
    try {
        close();
    } catch (const std::exception& e) {
        try {
            Logging::LogMessage(__FILE__, function, __LINE__, Logging::LogLevel::ERROR,
                                *Logging::CurrentLogger())
                << e.what();
        } catch (...) {
        }
    }
}

}  // namespace Veltra::BAM::internal
