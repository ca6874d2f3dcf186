/*
 * Parses and prints a three-part version number, and words its failures as version errors.
 * FromString reads up to three dot-separated integers; ToString always prints all three parts,
 * joined by dots.
 */
#include <dorvan/utility/Version.h>

#include <dorvan/utility/StringUtils.h>

#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace {

std::runtime_error VersionError(const std::string& reason) {
    return std::runtime_error{internal::ErrorText("version string", reason)};
}

std::runtime_error VersionParsingError(std::string_view text, const std::string& reason) {
    std::string detail{"failed to parse:\n  version: "};
    detail.append(text).append("\n  reason: ").append(reason);
    return std::runtime_error{internal::ErrorText("version string parsing", detail)};
}

}  // namespace

// "3.1.2" gives 3, 1 and 2. A fourth or later field is ignored. A missing minor or revision keeps
// the value the default Version holds.
Version Version::FromString(std::string_view text) {
    Version result;
    try {
        const std::vector<std::string> fields = Split(text, '.');
        // at(0) throws std::out_of_range when Split yields no field. That error, like any error
        // from std::stoi, is caught below and rethrown as a parsing error quoting the text.
        result.major_ = std::stoi(fields.at(0));
        if (fields.size() > 1) {
            result.minor_ = std::stoi(fields[1]);
        }
        if (fields.size() > 2) {
            result.revision_ = std::stoi(fields[2]);
        }
    } catch (const std::exception& e) {
        throw VersionParsingError(text, e.what());
    }

    // This check sits outside the try block, so its error is not rewrapped as a parsing error.
    if (result.major_ < 0 || result.minor_ < 0 || result.revision_ < 0) {
        throw VersionError("cannot contain negative numbers");
    }
    return result;
}

std::string Version::ToString() const {
    return std::to_string(major_) + '.' + std::to_string(minor_) + '.' + std::to_string(revision_);
}

std::ostream& operator<<(std::ostream& out, const Version& version) {
    return out << version.ToString();
}

}  // namespace BAM
}  // namespace Veltra
