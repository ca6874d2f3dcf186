#include "output/OutputGuard.h"

#include <marnel/utility/StringUtils.h>
#include <system_error>

#include "alarms/Alarms.h"

namespace Veltra::Plexo {

namespace fs = std::filesystem;

fs::path ComparablePath(const fs::path& path) {
    std::error_code error;
    // Absolute first: a relative name whose first directory does not exist would otherwise stay
    // relative and never meet the absolute form of the same file.
    const fs::path absolute = fs::absolute(path, error);
    if (error) {
        return path.lexically_normal();
    }
    fs::path canonical = fs::weakly_canonical(absolute, error);
    if (error) {
        // An unreadable directory on the way: compare the normalised name instead.
        return absolute.lexically_normal();
    }
    return canonical;
}

void OutputGuard::ProtectInput(const fs::path& path) {
    Add(path, Role::Input);
}

void OutputGuard::ProtectBarcodeFile(const fs::path& path) {
    Add(path, Role::BarcodeFile);
}

void OutputGuard::Add(const fs::path& path, const Role role) {
    if (!path.empty()) {
        // An input that is also a barcode file stays an input.
        files_.emplace(ComparablePath(path), role);
    }
}

void OutputGuard::Claim(const fs::path& path) {
    const auto [at, added] = files_.emplace(ComparablePath(path), Role::Output);
    if (added) {
        return;
    }
    std::string message;
    switch (at->second) {
        case Role::Input:
            message = "Input and output files are pointing to the same file. Aborting.";
            break;
        case Role::BarcodeFile:
            message = "Barcode and output files are pointing to the same file. Aborting.";
            break;
        case Role::Output:
            message = "Output files are pointing to the same file: " +
                      Utility::QuotedPath(path.string()) + ". Aborting.";
            break;
    }
    throw internal::Alarm(Utility::AlarmType::CommandLineArgsError, std::move(message),
                          "ParsePositionalArgs");
}

}  // namespace Veltra::Plexo
