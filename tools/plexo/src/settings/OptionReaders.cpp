/*
 * Reads an integer option and narrows it to the type of a settings field. When the value lies
 * outside that type's range, it throws CommandLineArgsError naming the option by its longest flag.
 * Both public readers are this one template, instantiated for int32_t and uint8_t.
 */
#include "settings/OptionReaders.h"

#include <limits>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <marnel/cli2/Results.h>

namespace Veltra::Plexo::internal {
namespace {

template <typename Field>
Field ReadInRange(const CLI_v2::Results& results, const CLI_v2::Option& option,
                  const CodeLocation& where) {
    const auto& result = results[option];
    return std::visit(
        [&](const auto& value) -> Field {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_integral_v<Value> && !std::is_same_v<Value, bool>) {
                // std::in_range compares across signedness without wrapping. For a uint8_t field,
                // 300 and -1 both fail with the range [0,255], where a plain cast would keep 44
                // and 255.
                if (!std::in_range<Field>(value)) {
                    throw CommandLineArgsError(
                        "Option " + OptionFlag(option) + " must be in [" +
                            std::to_string(std::numeric_limits<Field>::min()) + "," +
                            std::to_string(std::numeric_limits<Field>::max()) + "]!",
                        where);
                }
                return static_cast<Field>(value);
            } else {
                // Not an integer: the result's own conversion reports it.
                return static_cast<Field>(static_cast<int64_t>(result));
            }
        },
        result.Value());
}

}  // namespace

std::string OptionFlag(const CLI_v2::Option& option) {
    std::string longest;
    for (auto& name : CLI_v2::internal::OptionNames(option)) {
        // Only a strictly longer name replaces the current one, so among names of equal length the
        // first one met wins.
        if (name.size() > longest.size()) {
            longest = std::move(name);
        }
    }
    return "--" + longest;
}

int32_t ReadInt32(const CLI_v2::Results& results, const CLI_v2::Option& option,
                  const CodeLocation where) {
    return ReadInRange<int32_t>(results, option, where);
}

uint8_t ReadUInt8(const CLI_v2::Results& results, const CLI_v2::Option& option,
                  const CodeLocation where) {
    return ReadInRange<uint8_t>(results, option, where);
}

}  // namespace Veltra::Plexo::internal
