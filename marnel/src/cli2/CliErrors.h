// Error texts and private exception types shared by the command-line framework's sources.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "utility/MarnelErrors.h"

namespace Veltra::CLI_v2::internal {

inline constexpr std::string_view kSetupComponent = "command line interface setup";
inline constexpr std::string_view kOptionComponent = "command line option";
inline constexpr std::string_view kArgumentComponent = "command line argument";
inline constexpr std::string_view kParserComponent = "command line parser";
inline constexpr std::string_view kResultsComponent = "command line results";

using Utility::internal::ErrorText;

// A runtime error that keeps its complete message in a member of its own.
class OwnedMessageError : public std::runtime_error {
  public:
    explicit OwnedMessageError(std::string message)
        : std::runtime_error{""}, message_{std::move(message)} {}
    ~OwnedMessageError() override = default;
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

}  // namespace Veltra::CLI_v2::internal
