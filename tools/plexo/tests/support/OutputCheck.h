// Every record of a plexo run's outputs compared with the truth of the fixture it read: the
// barcode pair, the read group, the name, the bases kept between the barcodes and the clipped
// ends, and which output holds each input record. Failures come back as readable lines naming
// the read and what differs.
//
//     test::OutputRules rules;
//     rules.order = test::PairOrder::AsIdentified;       // the run had --keep-tag-idx-order
//     EXPECT_THAT(test::CheckOutputs(fixture, dir / "out.bam", dir / "out.unbarcoded.bam", rules),
//                 testing::IsEmpty());
//
// CheckFastqBesideBam compares the gzip FASTQ written beside a BAM output with that BAM.
//
// Outputs are BAM (read with dorvan's BamReader) or FASTA/FASTQ, plain or gzip-compressed, whose
// header lines carry the tags (" bc=0,1 bq=40 ..."). Link plexo_fixtures. Header-only.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/fastx/FastaReader.h>
#include <dorvan/fastx/FastqReader.h>
#include <dorvan/io/BamReader.h>

#include "DemuxFixtures.h"

namespace Veltra::Plexo::test {

// --- reading an output ---------------------------------------------------------------------

// One output record; its tags as text in the form of a FASTA/FASTQ header ("bc" -> "0,1").
struct OutputRecord {
    std::string name;
    std::string bases;
    std::string qualities;  // FASTQ text; empty for FASTA
    std::map<std::string, std::string> tags;
};

struct OutputFile {
    std::filesystem::path path;
    bool bam = false;
    bool fastq = false;
    std::string headerText;                 // BAM: the header as SAM text
    std::vector<std::string> readGroupIds;  // BAM: the @RG identifiers of the header
    std::vector<OutputRecord> records;
    std::vector<std::string> problems;  // what reading found amiss (a tag of a wrong type, ...)
};

namespace internal {

inline bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

template <typename T>
std::string Joined(const std::vector<T>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += (i == 0 ? "" : ",") + std::to_string(values[i]);
    }
    return text;
}

inline std::string TagText(const BAM::Tag& tag) {
    using BAM::TagDataType;
    switch (tag.Type()) {
        case TagDataType::STRING:
            return tag.ToString();
        case TagDataType::INT8:
        case TagDataType::UINT8:
        case TagDataType::INT16:
        case TagDataType::UINT16:
        case TagDataType::INT32:
            return std::to_string(tag.ToInt32());
        case TagDataType::UINT32:
            return std::to_string(tag.ToUInt32());
        case TagDataType::FLOAT: {
            std::ostringstream out;
            out << tag.ToFloat();
            return out.str();
        }
        case TagDataType::INT8_ARRAY:
            return Joined(tag.ToInt8Array());
        case TagDataType::UINT8_ARRAY:
            return Joined(tag.ToUInt8Array());
        case TagDataType::INT16_ARRAY:
            return Joined(tag.ToInt16Array());
        case TagDataType::UINT16_ARRAY:
            return Joined(tag.ToUInt16Array());
        case TagDataType::INT32_ARRAY:
            return Joined(tag.ToInt32Array());
        case TagDataType::UINT32_ARRAY:
            return Joined(tag.ToUInt32Array());
        default:
            return "?";
    }
}

// The whole file, gunzipped when it is compressed; throws when it cannot be read.
inline std::string Decompressed(const std::filesystem::path& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        throw std::runtime_error{"cannot open " + path.string()};
    }
    std::string text;
    char buffer[1 << 16];
    int n = 0;
    while ((n = gzread(file, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const bool failed = n < 0;
    gzclose(file);
    if (failed) {
        throw std::runtime_error{"cannot read " + path.string()};
    }
    return text;
}

inline OutputFile ReadBamOutput(const std::filesystem::path& path) {
    OutputFile file;
    file.path = path;
    file.bam = true;
    BAM::BamReader reader{path};
    file.headerText = reader.Header().ToSamText();
    for (const auto& readGroup : reader.Header().ReadGroups()) {
        file.readGroupIds.push_back(readGroup.Id());
    }
    BAM::BamRecord record;
    while (reader.GetNext(record)) {
        OutputRecord out;
        out.name = record.FullName();
        out.bases = record.Sequence();
        out.qualities = record.Qualities().Fastq();
        for (const auto& [name, tag] : record.Impl().Tags()) {
            out.tags[name] = TagText(tag);
            if (name == "bc" && !tag.IsUInt16Array()) {
                file.problems.push_back(out.name + ": bc is not an array of uint16");
            }
        }
        file.records.push_back(std::move(out));
    }
    return file;
}

// FASTA/FASTQ: names, bases and qualities from dorvan's readers, the tags from the header lines.
inline OutputFile ReadFastxOutput(const std::filesystem::path& path, const bool fastq) {
    OutputFile file;
    file.path = path;
    file.fastq = fastq;
    std::vector<std::pair<std::string, std::string>> entries;  // name, bases
    std::vector<std::string> qualities;
    if (fastq) {
        for (const auto& seq : Fastx::FastqReader::ReadAll(path.string())) {
            entries.emplace_back(seq.Name(), seq.Bases());
            qualities.push_back(seq.Qualities().Fastq());
        }
    } else {
        for (const auto& seq : Fastx::FastaReader::ReadAll(path.string())) {
            entries.emplace_back(seq.Name(), seq.Bases());
        }
    }
    std::vector<std::string> headers;
    std::istringstream lines{Decompressed(path)};
    std::size_t number = 0;
    for (std::string line; std::getline(lines, line); ++number) {
        if (fastq ? number % 4 == 0 : line.starts_with('>')) {
            headers.push_back(line.substr(1));
        }
    }
    if (headers.size() != entries.size()) {
        file.problems.push_back(path.filename().string() + ": " + std::to_string(headers.size()) +
                                " header lines for " + std::to_string(entries.size()) + " records");
        return file;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        OutputRecord out;
        out.bases = entries[i].second;
        out.qualities = fastq ? qualities[i] : "";
        std::istringstream words{headers[i]};
        words >> out.name;
        if (out.name != entries[i].first) {
            file.problems.push_back(out.name + ": the reader names it " + entries[i].first);
        }
        for (std::string word; words >> word;) {
            const auto equals = word.find('=');
            if (equals == std::string::npos) {
                file.problems.push_back(out.name + ": header word \"" + word + "\" is no tag");
                continue;
            }
            out.tags[word.substr(0, equals)] = word.substr(equals + 1);
        }
        file.records.push_back(std::move(out));
    }
    return file;
}

}  // namespace internal

// Reads a BAM, FASTQ or FASTA output (".gz" too) whole; throws when it cannot be read.
inline OutputFile ReadOutput(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (internal::EndsWith(name, ".gz")) {
        name.resize(name.size() - 3);
    }
    if (internal::EndsWith(name, ".bam")) {
        return internal::ReadBamOutput(path);
    }
    if (internal::EndsWith(name, ".fastq") || internal::EndsWith(name, ".fq")) {
        return internal::ReadFastxOutput(path, true);
    }
    if (internal::EndsWith(name, ".fasta") || internal::EndsWith(name, ".fa")) {
        return internal::ReadFastxOutput(path, false);
    }
    throw std::invalid_argument{"not an output of records: " + path.string()};
}

// The @RG lines of a SAM header text.
inline std::vector<std::string> ReadGroupLines(const std::string& headerText) {
    std::vector<std::string> lines;
    std::istringstream in{headerText};
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("@RG\t")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The value of "key=" in the DS field of an @RG line; empty when there is none.
inline std::string DescriptionValue(const std::string& readGroupLine, const std::string& key) {
    const std::regex description{"\tDS:([^\t]*)"};
    std::smatch match;
    if (!std::regex_search(readGroupLine, match, description)) {
        return {};
    }
    std::istringstream pieces{match[1].str()};
    for (std::string piece; std::getline(pieces, piece, ';');) {
        if (piece.starts_with(key + "=")) {
            return piece.substr(key.size() + 1);
        }
    }
    return {};
}

// --- checking against the truth --------------------------------------------------------------

// The order of the two barcodes in "bc": lowest first, or as found along the read
// (--keep-tag-idx-order).
enum class PairOrder { Sorted, AsIdentified };

// What the run's options make of a record, as far as the checks need it.
struct OutputRules {
    PairOrder order = PairOrder::Sorted;
    bool keepSame = true;       // a pair of one barcode twice is written (not with --different)
    bool keepDifferent = true;  // a pair of two barcodes is written (not with --same)
};

namespace internal {

struct Where {
    std::size_t zmw = 0;
    std::size_t read = 0;
    bool operator<(const Where& other) const {
        return std::pair{zmw, read} < std::pair{other.zmw, other.read};
    }
};

inline const char* KindText(const fixtures::BarcodeKind kind) {
    switch (kind) {
        case fixtures::BarcodeKind::Exact:
            return "exact";
        case fixtures::BarcodeKind::Mutated:
            return "mutated";
        case fixtures::BarcodeKind::None:
            break;
    }
    return "no";
}

inline bool PairKept(const fixtures::ZmwTruth& zmw, const OutputRules& rules) {
    return zmw.first == zmw.second ? rules.keepSame : rules.keepDifferent;
}

// "i,j" as the run writes the pair of this record.
inline std::string ExpectedPair(const fixtures::ZmwTruth& zmw, const fixtures::RecordTruth& read,
                                const OutputRules& rules) {
    if (rules.order == PairOrder::AsIdentified) {
        return std::to_string(read.startBarcode) + "," + std::to_string(read.endBarcode);
    }
    return std::to_string(std::min(zmw.first, zmw.second)) + "," +
           std::to_string(std::max(zmw.first, zmw.second));
}

inline std::string Describe(const fixtures::ZmwTruth& zmw) {
    std::string text = std::string{"("} + KindText(zmw.kind) + " barcodes";
    if (zmw.kind != fixtures::BarcodeKind::None) {
        text += " " + std::to_string(zmw.first) + "--" + std::to_string(zmw.second);
    }
    return text + ")";
}

inline std::string Shown(const std::string& text) {
    constexpr std::size_t kMost = 60;
    return "\"" +
           (text.size() > kMost ? text.substr(0, kMost) + "...(" + std::to_string(text.size()) + ")"
                                : text) +
           "\"";
}

// Where two sequences part: "601 bases, expected 600; from base 0: "GGGTACCTAGAG..." instead
// of "GGTACCTAGAGG..."".
inline std::string Difference(const std::string& got, const std::string& want) {
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) {
        ++at;
    }
    const auto piece = [at](const std::string& bases) {
        constexpr std::size_t kShown = 12;
        return "\"" + bases.substr(std::min(at, bases.size()), kShown) +
               (bases.size() > at + kShown ? "..." : "") + "\"";
    };
    return std::to_string(got.size()) + " bases, expected " + std::to_string(want.size()) +
           "; from base " + std::to_string(at) + ": " + piece(got) + " instead of " + piece(want);
}

class Checker {
  public:
    Checker(const fixtures::Fixture& fixture, const OutputRules& rules)
        : fixture_{fixture}, rules_{rules} {
        for (std::size_t z = 0; z < fixture.zmws.size(); ++z) {
            for (std::size_t r = 0; r < fixture.zmws[z].reads.size(); ++r) {
                inputNames_[fixture.zmws[z].reads[r].name] = {z, r};
                clippedNames_[fixture.zmws[z].reads[r].clippedName] = {z, r};
            }
        }
    }

    void Barcoded(const OutputFile& file) {
        Records(file, std::nullopt);
        Missing(Names(file));
    }

    // The files of a split run, by the pair each is named for ("i,j" as in "bc"): together the
    // barcoded output, each in input order and holding only its pair, a BAM file's header only
    // that pair's read groups.
    void Split(const std::map<std::string, OutputFile>& files) {
        std::set<std::string> seen;
        for (const auto& [pair, file] : files) {
            Records(file, pair);
            const std::set<std::string> names = Names(file);
            seen.insert(names.begin(), names.end());
            if (file.bam) {
                const std::string dashed = std::regex_replace(pair, std::regex{","}, "--");
                static const std::regex idForm{R"([0-9a-f]{8}/(\d+--\d+))"};
                for (const std::string& id : file.readGroupIds) {
                    std::smatch match;
                    if (!std::regex_match(id, match, idForm) || match[1].str() != dashed) {
                        Problem(file.path.filename().string() + ": @RG " + id +
                                " in the header of pair " + dashed);
                    }
                }
            }
        }
        Missing(seen);
    }

  private:
    void Records(const OutputFile& file, const std::optional<std::string>& filePair) {
        Add(file.problems);
        std::optional<Where> previous;
        for (const OutputRecord& record : file.records) {
            const std::optional<Where> found = Find(clippedNames_, record.name);
            if (!found) {
                Problem(record.name + ": in the barcoded output, but no input record is named so");
                continue;
            }
            const Where at = *found;
            if (previous && !(*previous < at)) {
                Problem(record.name + ": in the barcoded output out of input order");
            }
            previous = at;
            Count(record.name, at, barcoded_);
            CheckBarcoded(file, record, at);
            const auto bc = record.tags.find("bc");
            if (filePair && (bc == record.tags.end() || bc->second != *filePair)) {
                Problem(record.name + ": in the file of pair " + *filePair + ", but bc is \"" +
                        (bc == record.tags.end() ? std::string{} : bc->second) + "\"");
            }
        }
    }

    void Missing(const std::set<std::string>& seen) {
        for (const fixtures::ZmwTruth& zmw : fixture_.zmws) {
            if (zmw.kind != fixtures::BarcodeKind::Exact || !PairKept(zmw, rules_)) {
                continue;
            }
            for (const fixtures::RecordTruth& read : zmw.reads) {
                if (!read.shortPass && seen.count(read.clippedName) == 0) {
                    Problem(read.clippedName + " " + Describe(zmw) +
                            ": missing from the barcoded output");
                }
            }
        }
    }

  public:
    void Unbarcoded(const OutputFile& file) {
        Add(file.problems);
        for (const OutputRecord& record : file.records) {
            // A record is set aside as read, or clipped when its pair is not kept.
            std::optional<Where> found = Find(inputNames_, record.name);
            if (!found) {
                found = Find(clippedNames_, record.name);
            }
            if (!found) {
                Problem(record.name +
                        ": in the unbarcoded output, but no input record is named so");
                continue;
            }
            const Where at = *found;
            Count(record.name, at, unbarcoded_);
            const fixtures::ZmwTruth& zmw = fixture_.zmws[at.zmw];
            const fixtures::RecordTruth& read = zmw.reads[at.read];
            const std::string who = record.name + " " + Describe(zmw);
            const bool clipped = record.tags.count("bc") != 0;
            if (!clipped && (record.name != read.name || record.bases != read.bases)) {
                Problem(who +
                        ": unbarcoded, but not as read: " + Difference(record.bases, read.bases));
            }
            if (clipped && zmw.kind == fixtures::BarcodeKind::Exact &&
                record.bases != read.insert) {
                Problem(who + ": set aside clipped, sequence of " +
                        Difference(record.bases, read.insert));
            }
            CheckReadGroupListed(file, record, who);
        }
    }

    // Every input record in exactly one output (with --store-unbarcoded).
    void Partition() {
        std::size_t inputRecords = 0;
        for (std::size_t z = 0; z < fixture_.zmws.size(); ++z) {
            const fixtures::ZmwTruth& zmw = fixture_.zmws[z];
            for (std::size_t r = 0; r < zmw.reads.size(); ++r) {
                ++inputRecords;
                const Where at{z, r};
                if (barcoded_.count(at) + unbarcoded_.count(at) == 0) {
                    Problem(zmw.reads[r].name + " " + Describe(zmw) +
                            ": in neither the barcoded nor the unbarcoded output");
                } else if (barcoded_.count(at) != 0 && unbarcoded_.count(at) != 0) {
                    Problem(zmw.reads[r].name + " " + Describe(zmw) +
                            ": in both the barcoded and the unbarcoded output");
                }
            }
        }
        const std::size_t written = barcodedRecords_ + unbarcodedRecords_;
        if (written != inputRecords) {
            Problem(std::to_string(inputRecords) + " input records, but " +
                    std::to_string(barcodedRecords_) + " barcoded and " +
                    std::to_string(unbarcodedRecords_) + " unbarcoded output records");
        }
    }

    // The first 30 problems, and how many more there are.
    std::vector<std::string> Problems() && {
        constexpr std::size_t kShown = 30;
        if (problems_.size() > kShown) {
            const std::size_t more = problems_.size() - kShown;
            problems_.resize(kShown);
            problems_.push_back("... and " + std::to_string(more) + " more");
        }
        return std::move(problems_);
    }

  private:
    void Problem(std::string text) { problems_.push_back(std::move(text)); }
    void Add(const std::vector<std::string>& problems) {
        problems_.insert(problems_.end(), problems.begin(), problems.end());
    }

    static std::optional<Where> Find(const std::map<std::string, Where>& names,
                                     const std::string& name) {
        const auto found = names.find(name);
        return found == names.end() ? std::nullopt : std::optional<Where>{found->second};
    }

    static std::set<std::string> Names(const OutputFile& file) {
        std::set<std::string> names;
        for (const OutputRecord& record : file.records) {
            names.insert(record.name);
        }
        return names;
    }

    void Count(const std::string& name, const Where& at, std::set<Where>& seen) {
        (&seen == &barcoded_ ? barcodedRecords_ : unbarcodedRecords_) += 1;
        if (!seen.insert(at).second) {
            Problem(name + ": written twice to the " +
                    (&seen == &barcoded_ ? "barcoded" : "unbarcoded") + " output");
        }
    }

    void CheckReadGroupListed(const OutputFile& file, const OutputRecord& record,
                              const std::string& who) {
        if (!file.bam) {
            return;
        }
        const auto rg = record.tags.find("RG");
        if (rg == record.tags.end()) {
            Problem(who + ": no RG tag");
        } else if (std::find(file.readGroupIds.begin(), file.readGroupIds.end(), rg->second) ==
                   file.readGroupIds.end()) {
            Problem(who + ": RG " + rg->second + " is not an @RG of the output header");
        }
    }

    void CheckBarcoded(const OutputFile& file, const OutputRecord& record, const Where& at) {
        const fixtures::ZmwTruth& zmw = fixture_.zmws[at.zmw];
        const fixtures::RecordTruth& read = zmw.reads[at.read];
        const std::string who = record.name + " " + Describe(zmw);
        for (const char* tag : {"bc", "bq", "bx", "bl", "bt"}) {
            if (record.tags.count(tag) == 0) {
                Problem(who + ": no " + tag + " tag");
            }
        }
        const std::string bc = record.tags.count("bc") != 0 ? record.tags.at("bc") : "";
        static const std::regex pairForm{R"((\d+),(\d+))"};
        std::smatch pair;
        const bool pairWellFormed = std::regex_match(bc, pair, pairForm);
        if (!bc.empty() && !pairWellFormed) {
            Problem(who + ": bc is \"" + bc + "\", not a pair of barcode indices");
        }
        if (file.bam) {
            CheckReadGroupListed(file, record, who);
            const auto rg = record.tags.find("RG");
            static const std::regex idForm{R"([0-9a-f]{8}/(\d+)--(\d+))"};
            std::smatch id;
            if (rg != record.tags.end() && !std::regex_match(rg->second, id, idForm)) {
                Problem(who + ": RG " + rg->second + " is not \"<8 hex digits>/<i>--<j>\"");
            } else if (rg != record.tags.end() && pairWellFormed &&
                       (id[1].str() != pair[1].str() || id[2].str() != pair[2].str())) {
                Problem(who + ": RG " + rg->second + " names another pair than bc " + bc);
            }
        } else if (record.tags.count("RG") != 0) {
            Problem(who + ": RG written to a FASTA/FASTQ header");
        }
        if (!record.qualities.empty() && record.qualities.size() != record.bases.size()) {
            Problem(who + ": " + std::to_string(record.qualities.size()) + " qualities for " +
                    std::to_string(record.bases.size()) + " bases");
        }
        if (file.fastq && record.qualities.empty() && !record.bases.empty()) {
            Problem(who + ": no qualities in a FASTQ output");
        }

        if (pairWellFormed &&
            !(pair[1].str() == pair[2].str() ? rules_.keepSame : rules_.keepDifferent)) {
            Problem(who + ": barcoded as " + bc + ", a kind of pair the run does not keep");
        }
        if (read.shortPass) {
            Problem(who + ": a pass of " + std::to_string(read.insert.size()) +
                    " bases in the barcoded output");
        }
        if (zmw.kind == fixtures::BarcodeKind::None) {
            return;  // called by chance in random bases: nothing to compare with
        }
        const std::string expected = ExpectedPair(zmw, read, rules_);
        if (bc != expected) {
            Problem(who + ": bc is \"" + bc + "\", expected \"" + expected + "\"");
        }
        if (zmw.kind != fixtures::BarcodeKind::Exact) {
            return;  // a changed base may shift the clip: only the pair is known
        }
        if (record.bases != read.insert) {
            Problem(who + ": sequence of " + Difference(record.bases, read.insert));
        }
        const auto tagIs = [&](const char* tag, const std::string& want) {
            const auto found = record.tags.find(tag);
            if (found != record.tags.end() && found->second != want) {
                Problem(who + ": " + tag + " is " + Shown(found->second) + ", expected " +
                        Shown(want));
            }
        };
        tagIs("bl", read.Lead());
        tagIs("bt", read.Trail());
        tagIs("bx", std::to_string(read.Lead().size()) + "," + std::to_string(read.Trail().size()));
    }

    const fixtures::Fixture& fixture_;
    const OutputRules rules_;
    std::map<std::string, Where> inputNames_;
    std::map<std::string, Where> clippedNames_;
    std::set<Where> barcoded_;
    std::set<Where> unbarcoded_;
    std::size_t barcodedRecords_ = 0;
    std::size_t unbarcodedRecords_ = 0;
    std::vector<std::string> problems_;
};

}  // namespace internal

// Every record of the barcoded output checked against the fixture, and, when an unbarcoded
// output is given (the run had --store-unbarcoded), each of its records too and every input
// record in exactly one of the two. A barcoded record has all barcode tags, a pair the run
// keeps, an RG naming that pair and an @RG of its header (BAM) and input order; for a ZMW with
// exact barcodes also the true pair, name, bases and clipped ends, and every such ZMW of a kept
// pair is there. A ZMW with changed barcodes must have its true pair when barcoded; one
// without barcodes may be called by chance in its random bases. Returns one line per
// mismatch (the first 30 and a count of the rest); empty when everything agrees.
// The pair files of a split run, by the pair each is named for ("i,j", the order of "bc"),
// checked as CheckOutputs checks one barcoded output: together they hold every record the
// unsplit output would, each file in input order with only its own pair, and a BAM file's
// header only that pair's read groups ("<8 hex digits>/i--j").
inline std::vector<std::string> CheckSplitOutputs(
    const fixtures::Fixture& fixture, const std::map<std::string, std::filesystem::path>& files,
    const std::optional<std::filesystem::path>& unbarcoded, const OutputRules& rules = {}) {
    internal::Checker checker{fixture, rules};
    std::map<std::string, OutputFile> read;
    for (const auto& [pair, path] : files) {
        read.emplace(pair, ReadOutput(path));
    }
    checker.Split(read);
    if (unbarcoded) {
        checker.Unbarcoded(ReadOutput(*unbarcoded));
        checker.Partition();
    }
    return std::move(checker).Problems();
}

inline std::vector<std::string> CheckOutputs(const fixtures::Fixture& fixture,
                                             const std::filesystem::path& barcoded,
                                             const std::optional<std::filesystem::path>& unbarcoded,
                                             const OutputRules& rules = {}) {
    internal::Checker checker{fixture, rules};
    checker.Barcoded(ReadOutput(barcoded));
    if (unbarcoded) {
        checker.Unbarcoded(ReadOutput(*unbarcoded));
        checker.Partition();
    }
    return std::move(checker).Problems();
}

// The gzip FASTQ written beside a BAM output against that BAM, record by record: as many records,
// the n-th with the n-th BAM record's name, bases and qualities, a "bc" tag, and every tag of its
// header with the BAM record's value. Returns one line per mismatch (the first 30 and a count of
// the rest); empty when the two agree.
inline std::vector<std::string> CheckFastqBesideBam(const std::filesystem::path& bam,
                                                    const std::filesystem::path& fastq) {
    const OutputFile records = ReadOutput(bam);
    const OutputFile beside = ReadOutput(fastq);
    std::vector<std::string> problems = beside.problems;
    const std::string file = fastq.filename().string();
    if (beside.records.size() != records.records.size()) {
        problems.push_back(file + ": " + std::to_string(beside.records.size()) +
                           " records, the BAM " + std::to_string(records.records.size()));
    }
    for (std::size_t i = 0; i < std::min(beside.records.size(), records.records.size()); ++i) {
        const OutputRecord& got = beside.records[i];
        const OutputRecord& want = records.records[i];
        const std::string who = file + " record " + std::to_string(i) + " (" + got.name + ")";
        if (got.name != want.name) {
            problems.push_back(who + ": the BAM's is " + want.name);
        }
        if (got.bases != want.bases) {
            problems.push_back(who + ": " + internal::Difference(got.bases, want.bases));
        }
        if (got.qualities != want.qualities) {
            problems.push_back(who + ": qualities " + internal::Shown(got.qualities) +
                               ", the BAM's " + internal::Shown(want.qualities));
        }
        if (got.tags.count("bc") == 0) {
            problems.push_back(who + ": no bc tag");
        }
        for (const auto& [tag, value] : got.tags) {
            const auto found = want.tags.find(tag);
            if (found == want.tags.end() || found->second != value) {
                problems.push_back(who + ": " + tag + " is " + internal::Shown(value) +
                                   ", the BAM's " +
                                   (found == want.tags.end() ? std::string{"none"}
                                                             : internal::Shown(found->second)));
            }
        }
    }
    constexpr std::size_t kShown = 30;
    if (problems.size() > kShown) {
        const std::size_t more = problems.size() - kShown;
        problems.resize(kShown);
        problems.push_back("... and " + std::to_string(more) + " more");
    }
    return problems;
}

}  // namespace Veltra::Plexo::test
