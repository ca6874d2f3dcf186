/*
 * Maps a binding kit, sequencing kit and basecaller version to a sequencing chemistry name.
 * LookUpSequencingChemistry cuts the version to major.minor and searches the bundle table before
 * the built-in one, returning the chemistry of the first matching row or throwing
 * InvalidSequencingChemistryException. BundleChemistryTable reads the directory from the
 * environment and keeps each directory's table in a process-wide cache, guarded by a mutex, once
 * it has loaded. ChemistryTableFromXml parses chemistry.xml and logs each row, throwing
 * BundleChemistryMappingException on any failure.
 */
#include <dorvan/header/ChemistryTable.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include <pugixml.hpp>

#include <marnel/logging/Logging.h>
#include <marnel/utility/StringUtils.h>

#include "HeaderErrors.h"

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr const char* kBundleDirVariable = "KAVR_CHEMISTRY_BUNDLE_DIR";

std::string UnsupportedCombinationText(const std::string& bindingKit,
                                       const std::string& sequencingKit,
                                       const std::string& basecallerVersion) {
    std::string text = internal::ErrorText("chemistry compatibility",
                                           "unsupported sequencing chemistry combination:\n");
    text.append("    binding kit:        ").append(bindingKit).append("\n");
    text.append("    sequencing kit:     ").append(sequencingKit).append("\n");
    text.append("    basecaller version: ").append(basecallerVersion).append("\n");
    text.append(
        "See KAVR Link release documentation for details about consumables compatibility or "
        "contact Veltra Technical Support.\n");
    return text;
}

// Walks the rows in table order, so the first of several matching rows wins. It returns a pointer
// into the table, or null when no row matches; the tables it is given are static or cached, so the
// pointer stays valid.
const std::string* FindChemistry(const ChemistryTable& table, const std::string& bindingKit,
                                 const std::string& sequencingKit,
                                 const std::string& shortVersion) {
    for (const ChemistryRow& row : table) {
        if (row.bindingKit == bindingKit && row.sequencingKit == sequencingKit &&
            row.basecallerVersion == shortVersion) {
            return &row.chemistry;
        }
    }
    return nullptr;
}

// The tables of the bundles loaded so far, by directory text. A table once stored is never
// changed or removed, so references to it stay valid; the mutex guards the map (finding,
// loading and inserting as one step, so that a directory is loaded once).
struct BundleCache {
    std::mutex mutex;
    std::map<std::string, ChemistryTable, std::less<>> tables;
};

BundleCache& Bundles() {
    static BundleCache cache;
    return cache;
}

}  // namespace

// The message is built from the members because the parameters have already been moved from.
InvalidSequencingChemistryException::InvalidSequencingChemistryException(
    std::string bindingKit, std::string sequencingKit, std::string basecallerVersion)
    : bindingKit_{std::move(bindingKit)},
      sequencingKit_{std::move(sequencingKit)},
      basecallerVersion_{std::move(basecallerVersion)},
      message_{UnsupportedCombinationText(bindingKit_, sequencingKit_, basecallerVersion_)} {}

BundleChemistryMappingException::BundleChemistryMappingException(std::string_view path,
                                                                 std::string_view reason) {
    std::string detail{"could not load from "};
    detail.append(path).append(", reason: ").append(reason);
    message_ = internal::ErrorText("chemistry bundle", detail);
}

std::string LookUpSequencingChemistry(const std::string& bindingKit,
                                      const std::string& sequencingKit,
                                      const std::string& basecallerVersion) {
    const std::vector<std::string> parts = Utility::Split(basecallerVersion, '.');
    if (parts.size() < 2) {
        throw internal::ReadGroupError("basecaller version is too short: " + basecallerVersion);
    }
    const std::string shortVersion = parts[0] + '.' + parts[1];

    // The bundle table comes first, so a bundle row overrides a built-in row for the same
    // combination.
    for (const ChemistryTable* table : {&BundleChemistryTable(), &BuiltInChemistryTable()}) {
        if (const std::string* chemistry =
                FindChemistry(*table, bindingKit, sequencingKit, shortVersion)) {
            return *chemistry;
        }
    }
    // The exception carries the full version text, not the major.minor form used for matching.
    throw InvalidSequencingChemistryException{bindingKit, sequencingKit, basecallerVersion};
}

const ChemistryTable& BundleChemistryTable() {
    // An empty table, returned when the variable is unset or empty, so the lookup falls through to
    // the built-in rows.
    static const ChemistryTable kNoBundle;

    // The variable is read on every call, so changing it between calls selects another directory's
    // cached table.
    const char* directory = std::getenv(kBundleDirVariable);
    if (directory == nullptr || *directory == '\0') {
        return kNoBundle;
    }
    const std::string_view key{directory};

    BundleCache& cache = Bundles();
    // The lock is held through the load, so concurrent first calls for one directory parse it only
    // once; calls for other directories wait as well.
    const std::lock_guard<std::mutex> lock{cache.mutex};
    if (const auto it = cache.tables.find(key); it != cache.tables.end()) {
        return it->second;
    }
    // If loading throws, nothing is stored and the next call tries the directory again.
    ChemistryTable table = ChemistryTableFromXml(std::string{key} + "/chemistry.xml");
    // A reference into a std::map node stays valid while other entries are inserted.
    return cache.tables.emplace(std::string{key}, std::move(table)).first->second;
}

ChemistryTable ChemistryTableFromXml(const std::string& path) {
    // Every call to fail throws, so the code after a failed check never runs.
    const auto fail = [&path](std::string_view reason) {
        throw BundleChemistryMappingException{path, reason};
    };

    std::error_code ignored;
    // With an error_code, exists returns false on error, so a failed check is reported as a
    // missing file.
    if (!std::filesystem::exists(path, ignored)) {
        fail("KAVR_CHEMISTRY_BUNDLE_DIR defined but file not found");
    }
    MARNEL_LOG_INFO << "Parsing bundle chemistry mapping from env $KAVR_CHEMISTRY_BUNDLE_DIR: "
                    << Utility::QuotedPath(path);

    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path.c_str());
    if (!parsed) {
        fail("unparseable XML, error code:" + std::to_string(static_cast<int>(parsed.status)));
    }
    const pugi::xml_node root = document.document_element();
    if (!root) {
        fail("could not fetch XML root node");
    }
    if (std::string_view{root.name()} != "MappingTable") {
        fail("MappingTable not found");
    }

    ChemistryTable table;
    bool anyMapping = false;
    for (const pugi::xml_node mapping : root.children("Mapping")) {
        anyMapping = true;
        try {
            // pugixml gives an empty string for a missing child element, so an incomplete Mapping
            // becomes a row with empty fields rather than an error.
            ChemistryRow row{mapping.child("BindingKit").text().get(),
                             mapping.child("SequencingKit").text().get(),
                             mapping.child("SoftwareVersion").text().get(),
                             mapping.child("SequencingChemistry").text().get()};
            MARNEL_LOG_INFO << "Using chemistry mapping :";
            MARNEL_LOG_INFO << " - BindingKit           : " << row.bindingKit;
            MARNEL_LOG_INFO << " - SequencingKit        : " << row.sequencingKit;
            MARNEL_LOG_INFO << " - SoftwareVersion      : " << row.basecallerVersion;
            MARNEL_LOG_INFO << " - SequencingChemistry  : " << row.chemistry;
            table.push_back(std::move(row));
        } catch (const std::exception& e) {
            fail(std::string{"Mapping entries unparseable - "} + e.what());
        }
    }
    // A file without Mapping elements yields an empty table that is still cached; lookups then use
    // only the built-in rows.
    if (!anyMapping) {
        MARNEL_LOG_INFO << "No chemistry mappings found in $KAVR_CHEMISTRY_BUNDLE_DIR!";
    }
    return table;
}

}  // namespace BAM
}  // namespace Veltra
