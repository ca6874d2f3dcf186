// Sequencing chemistry: the short name of the chemistry that a binding kit, a sequencing kit and
// a basecaller version were used with, as downstream analysis needs it.
//
//     const std::string chemistry = LookUpSequencingChemistry(bindingKit, sequencingKit, "5.0.1");
//
// Two tables answer, searched in this order: the table of a chemistry bundle, chemistry.xml in
// the directory that the environment variable KAVR_CHEMISTRY_BUNDLE_DIR names (read at every
// lookup), and the built-in table. A bundle is read once per directory text and process; a bundle
// that fails to load is tried again at the next lookup. Lookups may run on any number of threads.
//
// ReadGroupInfo::SequencingChemistry looks a read group's chemistry up and keeps it.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace Veltra {
namespace BAM {

// One combination and the chemistry it gives. The basecaller version is major.minor ("5.0").
struct ChemistryRow {
    std::string bindingKit;
    std::string sequencingKit;
    std::string basecallerVersion;
    std::string chemistry;

    bool operator==(const ChemistryRow&) const = default;
};

// Rows are searched first to last; the first match answers.
using ChemistryTable = std::vector<ChemistryRow>;

// No row matches the combination. Holds the texts as given (the full basecaller version).
class InvalidSequencingChemistryException : public std::exception {
  public:
    InvalidSequencingChemistryException(std::string bindingKit, std::string sequencingKit,
                                        std::string basecallerVersion);

    const std::string& BindingKit() const noexcept { return bindingKit_; }
    const std::string& SequencingKit() const noexcept { return sequencingKit_; }
    const std::string& BasecallerVersion() const noexcept { return basecallerVersion_; }
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string bindingKit_;
    std::string sequencingKit_;
    std::string basecallerVersion_;
    std::string message_;
};

// A chemistry bundle could not be loaded: "[dorvan] chemistry bundle ERROR: could not load from
// <path>, reason: <reason>".
class BundleChemistryMappingException : public std::exception {
  public:
    BundleChemistryMappingException(std::string_view path, std::string_view reason);

    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

// The chemistry of the combination. Only the first two dot-separated parts of the basecaller
// version count ("5.0.1.99" looks up "5.0"); texts compare exactly. Throws std::runtime_error
// "[dorvan] read group ERROR: basecaller version is too short: <version>" for a version of fewer
// than two parts, BundleChemistryMappingException when the bundle named cannot be loaded (even
// where the built-in table would answer), InvalidSequencingChemistryException when no row
// matches.
std::string LookUpSequencingChemistry(const std::string& bindingKit,
                                      const std::string& sequencingKit,
                                      const std::string& basecallerVersion);

// The table of the bundle that KAVR_CHEMISTRY_BUNDLE_DIR names now: an empty table when the
// variable is unset or empty; otherwise the table loaded from "<dir>/chemistry.xml" (the text
// appended as it is) on the first call for this directory text, then kept, unchanged, until the
// process ends. A failed load keeps nothing and throws BundleChemistryMappingException. The
// reference stays valid until the process ends.
const ChemistryTable& BundleChemistryTable();

// The table compiled into the library; built on first use, never changed.
const ChemistryTable& BuiltInChemistryTable();

// The rows of a chemistry XML file, in document order: every "Mapping" child of the root
// "MappingTable", its "BindingKit", "SequencingKit", "SoftwareVersion" and
// "SequencingChemistry" texts (a missing one gives ""); other elements and attributes are
// ignored. Logs the file and each row at INFO; a MappingTable without Mapping logs so and gives
// an empty table. Throws BundleChemistryMappingException when nothing exists at the path, the
// file is not well-formed XML (reason "unparseable XML, error code:<parser status>") or its root
// is not a MappingTable.
ChemistryTable ChemistryTableFromXml(const std::string& path);

}  // namespace BAM
}  // namespace Veltra
