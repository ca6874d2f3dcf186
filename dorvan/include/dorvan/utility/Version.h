// Three-part version numbers (major.minor.revision) as BAM headers carry them
// for the profile version, with the oldest accepted and the current profile
// versions. Parse with Version::FromString, print with ToString or <<, compare
// with the usual operators (lexicographic over major, minor, revision).
#pragma once

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace Veltra {
namespace BAM {

class Version {
  public:
    constexpr Version() = default;
    constexpr Version(int32_t major, int32_t minor, int32_t revision)
        : major_{major}, minor_{minor}, revision_{revision} {}

    // Parses "major[.minor[.revision]]"; missing components are 0, fields past the
    // third are ignored. Throws std::runtime_error on a field that is not a number,
    // is out of the 32-bit range, or is negative.
    static Version FromString(std::string_view text);

    constexpr int32_t Major() const { return major_; }
    constexpr int32_t Minor() const { return minor_; }
    constexpr int32_t Revision() const { return revision_; }

    std::string ToString() const;

    friend constexpr auto operator<=>(const Version&, const Version&) = default;

  private:
    int32_t major_ = 0;
    int32_t minor_ = 0;
    int32_t revision_ = 0;
};

std::ostream& operator<<(std::ostream& out, const Version& version);

// Oldest BAM profile version accepted when reading a header.
inline constexpr Version MinimumVxVersion{3, 0, 1};
// Profile version written into a header that has none of its own.
inline constexpr Version CurrentVxVersion{5, 0, 0};

}  // namespace BAM
}  // namespace Veltra
