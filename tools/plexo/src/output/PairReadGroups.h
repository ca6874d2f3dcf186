// Per-barcode read groups: every demultiplexed record is written under its input read group
// re-identified with the record's barcode pair ("<8 hex digits>/<first>--<second>") and annotated
// with the barcode set, so that output headers say which barcodes were used.
//
// The producer prepares the read groups of an unsplit output with PrepareAllPairReadGroups on the
// main thread before the writer thread starts; afterwards only the writer thread adds to the
// read-group table (when it opens a pair's output), so the table needs no lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <dorvan/header/ReadGroupInfo.h>

#include "align/Barcode.h"
#include "input/BioSampleInfo.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

class PairPolicy;

// The identifiers of a run's output read groups by barcode pair and input read-group base
// identifier. The writer thread looks every written record's read group up here, so a lookup
// hashes the pair and the base identifier and returns the identifier without building it. The
// read groups themselves live in the output headers only: a run of many barcodes has hundreds of
// thousands of them.
class ReadGroupTable {
  public:
    // Stores the output identifier under (pair, inputBaseId), replacing an earlier one.
    void Set(const BarcodeIndexPair& pair, const std::string& inputBaseId, std::string id);
    // The output read group's identifier. Throws the "Internal error" alarm naming the pair and
    // the input read group when the table has none: a record is never written under a read
    // group its output header lacks.
    const std::string& Id(const BarcodeIndexPair& pair, std::string_view inputBaseId) const;

  private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    static uint64_t Key(const BarcodeIndexPair& pair);

    // Every input base identifier met, numbered in the order met.
    std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> bases_;
    // By pair, then by base number; an empty identifier is none.
    std::unordered_map<uint64_t, std::vector<std::string>> ids_;
};

// The input read groups that a run's output read groups are made from. A pair's output read group
// takes its identifier from the movie, read type and strand of its input read group alone; an
// output header keeps the first read group of an identifier, and the table the identifier made
// last for an input base identifier. An input that plexo wrote before holds one read group per
// barcode pair, thousands of them of one movie, so a pair's read groups are made once per
// distinct identity, from the first input read group of that identity, not once per input read
// group.
class InputReadGroups {
  public:
    // 'readGroups' in the input header's order.
    explicit InputReadGroups(const std::vector<BAM::ReadGroupInfo>& readGroups);

    // The first input read group of each identity, in header order.
    const std::vector<BAM::ReadGroupInfo>& Distinct() const { return distinct_; }

    // Every input base identifier with the position in Distinct() of the identity that records
    // of that base identifier are written under: the identity of its last input read group.
    struct Base {
        std::string id;
        std::size_t distinct;
    };
    const std::vector<Base>& Bases() const { return bases_; }

  private:
    std::vector<BAM::ReadGroupInfo> distinct_;
    std::vector<Base> bases_;
};

// The read group of 'input' for the pair: its @RG line with only the identifier replaced, the
// sample set to 'sampleName' unless that is empty, BC the bases of the pair's barcodes ("A" or
// "A-B") and the barcode data (file, hash, barcode count, mode from --same/--different, quality
// Score). Throws std::out_of_range for an index outside 'barcodes'.
BAM::ReadGroupInfo MakeBarcodedReadGroup(
    const BAM::ReadGroupInfo& input, const std::vector<Barcode>& barcodes,
    const BarcodeIndexPair& pair, const std::string& sampleName, const PlexoSettings& settings,
    const std::filesystem::path& barcodeFile, const std::string& barcodeHash);

// The sample name of a pair's output. Kelpra mode prefers the read group's own sample unless
// --overwrite-biosample-names; otherwise the biosample (may be null) wins.
std::string ResolveSampleName(const PlexoSettings& settings,
                              const std::shared_ptr<BioSampleInfo>& biosample,
                              const BAM::ReadGroupInfo& readGroup);

struct PairReadGroupContext {
    const PlexoSettings& settings;
    const BioSampleMap& biosamples;
    const InputReadGroups& inputReadGroups;
    const std::vector<Barcode>& barcodes;
    const std::filesystem::path& barcodeFile;
    const std::string& barcodeHash;
    ReadGroupTable& readGroups;                         // filled
    std::vector<BAM::ReadGroupInfo>& outputReadGroups;  // appended to, in the order made
};

// The output read groups of one pair: MakeBarcodedReadGroup with ResolveSampleName for each
// distinct input identity, in order, with 'mode' in place of the barcode mode of --same and
// --different when given; each is appended to the output list and its identifier stored in the
// table under every input base identifier written under it.
void AddPairReadGroups(const PairReadGroupContext& context, const BarcodeIndexPair& pair,
                       std::optional<BAM::BarcodeMode> mode = std::nullopt);

// The output read groups of an unsplit output: those of every pair the policy can keep (in its
// order), with the mode of the policy's unsplit read groups. When memory runs out, throws
// OutOfMemory naming how many read groups were being made.
void PrepareAllPairReadGroups(const PairReadGroupContext& context, const PairPolicy& policy);

}  // namespace Veltra::Plexo
