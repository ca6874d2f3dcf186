#include "input/BarcodeFileParser.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <dorvan/fastx/FastaReader.h>
#include <dorvan/fastx/FastaSequence.h>
#include <marnel/data/Sequence.h>
#include <marnel/utility/StringUtils.h>

#include <boost/algorithm/string/erase.hpp>
#include <boost/algorithm/string/predicate.hpp>

#include "alarms/Alarms.h"
#include "input/InputDataSet.h"

namespace Veltra::Plexo {
namespace {

// Located at the line that raises it, under the parser's name.
Utility::AlarmException BarcodeError(std::string message,
                                     const internal::AlarmSite& site = {"ParseBarcodes"}) {
    return internal::Alarm(Utility::AlarmType::BarcodeError, std::move(message), site);
}

bool EndsWithAny(const std::string& name, std::initializer_list<const char*> endings) {
    return std::any_of(endings.begin(), endings.end(),
                       [&](const char* ending) { return name.ends_with(ending); });
}

// Refuses a barcode holding a byte that is no base (a NUL byte, a digit), naming the barcode, the
// file and the byte; a byte that cannot be shown is written as 0xHH.
void RequireBases(const std::string& bases, const std::string& name, const std::string& file) {
    for (std::size_t i = 0; i < bases.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bases[i]);
        if (Data::ComplementTable[byte] != '\0') {
            continue;
        }
        constexpr char kHex[] = "0123456789abcdef";
        const std::string shown = (std::isprint(byte) != 0)
                                      ? "'" + std::string(1, bases[i]) + "'"
                                      : std::string{"0x"} + kHex[byte >> 4] + kHex[byte & 0xf];
        throw BarcodeError("ERROR: Barcode sequence holds " + shown + ", which is no base, at " +
                           "position " + std::to_string(i + 1) + "! Offending barcode name: " +
                           name + " in " + Utility::QuotedPath(file));
    }
}

// A used barcode as its file writes it, held under its bases and under their reverse complement
// (reverseComplement true), or under its name with the non-word characters replaced.
struct UsedBarcode {
    std::string name;
    std::string file;
    bool reverseComplement = false;
};

// Names two barcodes that may not both be used and their file (each its own when they differ).
std::string OffendingPair(const UsedBarcode& earlier, const UsedBarcode& later) {
    std::string text = "Offending barcode names: " + earlier.name;
    if (earlier.file != later.file) {
        text += " in " + Utility::QuotedPath(earlier.file);
    }
    return text + " and " + later.name + " in " + Utility::QuotedPath(later.file);
}

// Names the two barcodes of a repeated sequence and their file, and whether the later one repeats
// the earlier's bases or their reverse complement.
std::string RepeatedSequence(const UsedBarcode& earlier, const UsedBarcode& later,
                             const bool reverseComplements) {
    return OffendingPair(earlier, later) +
           (reverseComplements ? " (reverse complements)" : " (same sequence)");
}

// Names the first two barcodes of one name and their file, and the name both become when they are
// written differently.
std::string RepeatedName(const UsedBarcode& earlier, const UsedBarcode& later,
                         const std::string& cleaned) {
    return OffendingPair(earlier, later) +
           (earlier.name == later.name ? " (same name)" : " (both become " + cleaned + ")");
}

void ReplaceNonWordCharacters(std::string& name) {
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (std::isalnum(byte) == 0 && c != '_')) {
            c = '_';
        }
    }
}

}  // namespace

bool ParseBarcodes(const std::string& barcodeFile, const bool kelpraMode,
                   std::vector<Barcode>& barcodes, std::vector<bool>& barcodeMask,
                   std::vector<bool>& fivePrime, int32_t& sharedPrefixLength) {
    // The name of every used barcode, as the run names it, with the first barcode of that name.
    std::map<std::string, UsedBarcode> usedNames;
    // The first two used barcodes of one name, as the refusal names them once every entry is read.
    std::string repeatedName;
    // The bases and the reverse complement of every used barcode, each with its barcode.
    std::map<std::string, UsedBarcode> usedSequences;
    std::set<std::size_t> lengths;

    for (const std::string& fastaFile : OpenInputDataSet(barcodeFile).fastaFiles) {
        Fastx::FastaReader reader{fastaFile};
        Fastx::FastaSequence entry;
        while (reader.GetNext(entry)) {
            std::string name = entry.Name();
            if (name.find("--") != std::string::npos) {
                throw BarcodeError(
                    "ERROR: Barcode names may not contain '--'! Offending barcode name: " + name);
            }
            if (kelpraMode) {
                if (EndsWithAny(name, {"5p", "5P", "P5"})) {
                    fivePrime.push_back(true);
                } else if (EndsWithAny(name, {"3p", "3P", "P3"})) {
                    fivePrime.push_back(false);
                } else {
                    throw BarcodeError(
                        "ERROR: Barcode names must contain either '3p' or '5p' suffix!");
                }
            }
            // An empty barcode would pass every check below and leave the scorer dividing by
            // a zero-length normalisation.
            if (entry.Bases().empty()) {
                throw BarcodeError("ERROR: Barcode sequence is empty! Offending barcode name: " +
                                   name);
            }
            const bool used = name.find("/IGNORE") == std::string::npos;
            if (!used) {
                boost::algorithm::erase_first(name, "/IGNORE");
            }
            barcodeMask.push_back(used);
            ReplaceNonWordCharacters(name);
            if (used) {
                const UsedBarcode named{entry.Name(), fastaFile};
                const auto [earlier, inserted] = usedNames.emplace(name, named);
                if (!inserted && repeatedName.empty()) {
                    repeatedName = RepeatedName(earlier->second, named, name);
                }
            }

            std::string bases = entry.Bases();
            RequireBases(bases, name, fastaFile);
            std::transform(bases.begin(), bases.end(), bases.begin(), [](char c) {
                return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            });
            lengths.insert(bases.size());
            barcodes.emplace_back(std::move(name), bases);

            if (used) {
                const Barcode& barcode = barcodes.back();
                const UsedBarcode owner{entry.Name(), fastaFile, false};
                bool byReverseComplement = false;
                auto earlier = usedSequences.find(barcode.Bases);
                if (earlier == usedSequences.end()) {
                    earlier = usedSequences.find(barcode.ReverseComplement);
                    byReverseComplement = true;
                }
                if (earlier != usedSequences.end()) {
                    throw BarcodeError(
                        "Barcode sequences are not unique! Some of them might be reverse "
                        "complements! Please check your input barcodes! " +
                        RepeatedSequence(earlier->second, owner,
                                         earlier->second.reverseComplement != byReverseComplement));
                }
                // A palindrome is held once, under its bases.
                usedSequences.emplace(barcode.Bases, owner);
                usedSequences.emplace(barcode.ReverseComplement,
                                      UsedBarcode{owner.name, owner.file, true});
            }
        }
    }

    const auto count =
        static_cast<std::size_t>(std::count(barcodeMask.begin(), barcodeMask.end(), true));
    if (usedNames.size() != count) {
        throw BarcodeError(
            "Barcode names are not unique after replacing non-word characters! Please check your "
            "input barcodes! " +
            std::to_string(count) + " " + std::to_string(usedNames.size()) + " " + repeatedName);
    }
    if (count == 0) {
        throw BarcodeError("ERROR: Barcode file is empty!");
    }
    if (count == 1) {
        return false;
    }
    const bool variableLength = lengths.size() > 1;
    if (kelpraMode) {
        return variableLength;
    }

    std::string_view prefix = barcodes.front().Bases;
    for (std::size_t k = 1; k < barcodes.size() && !prefix.empty(); ++k) {
        const std::string& bases = barcodes[k].Bases;
        const auto mismatch =
            std::mismatch(prefix.begin(), prefix.end(), bases.begin(), bases.end());
        prefix = prefix.substr(0, static_cast<std::size_t>(mismatch.first - prefix.begin()));
    }
    if (!prefix.empty()) {
        const std::string shared{prefix};
        std::vector<Barcode> stripped;
        stripped.reserve(barcodes.size());
        for (const Barcode& barcode : barcodes) {
            if (barcode.Bases == shared) {
                throw BarcodeError(
                    "The sequence of barcode " + barcode.Name +
                    " is identical to the shared prefix. Sequence: " + barcode.Bases +
                    ". For kelpra samples use the kelpra mode. ABORTING.");
            }
            stripped.emplace_back(barcode.Name, barcode.Bases.substr(shared.size()));
        }
        barcodes = std::move(stripped);
        sharedPrefixLength = static_cast<int32_t>(shared.size());
    }
    return variableLength;
}

}  // namespace Veltra::Plexo
