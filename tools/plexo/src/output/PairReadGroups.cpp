/*
 * Builds the per-pair output read groups from the input header and records their identifiers for
 * the writer. InputReadGroups first reduces the input read groups to one per movie, read type and
 * strand, and maps each base identifier to one of them. AddPairReadGroups makes one output read
 * group per distinct identity with MakeBarcodedReadGroup. It then stores the identifier of each
 * under every base identifier in the ReadGroupTable, which the writer queries with Id.
 * PrepareAllPairReadGroups runs this for every pair the policy can keep, reserving the output list
 * first.
 */
#include "output/PairReadGroups.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <unordered_map>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>

#include "alarms/Alarms.h"
#include "output/PairPolicy.h"
#include "run/OutOfMemory.h"

namespace Veltra::Plexo {
namespace {

// Exactly one of the two flags selects its mode; both or neither give None.
BAM::BarcodeMode ModeOf(const PlexoSettings& settings) {
    if (settings.KeepSymmetric && !settings.KeepDifferent) {
        return BAM::BarcodeMode::Symmetric;
    }
    if (settings.KeepDifferent && !settings.KeepSymmetric) {
        return BAM::BarcodeMode::Asymmetric;
    }
    return BAM::BarcodeMode::None;
}

// The pair's indices are narrowed to 16-bit values for the identifier's barcode label.
std::string PairIdentifier(const BAM::ReadGroupInfo& input, const BarcodeIndexPair& pair) {
    return BAM::MakeReadGroupId(input.MovieName(), input.ReadType(), input.Strand(),
                                std::pair<int16_t, int16_t>{static_cast<int16_t>(pair.first),
                                                            static_cast<int16_t>(pair.second)});
}

}  // namespace

BAM::ReadGroupInfo MakeBarcodedReadGroup(
    const BAM::ReadGroupInfo& input, const std::vector<Barcode>& barcodes,
    const BarcodeIndexPair& pair, const std::string& sampleName, const PlexoSettings& settings,
    const std::filesystem::path& barcodeFile, const std::string& barcodeHash) {
    // at() throws for an out-of-range index before any text is built.
    const Barcode& first = barcodes.at(static_cast<std::size_t>(pair.first));
    const Barcode& second = barcodes.at(static_cast<std::size_t>(pair.second));

    // Only the identifier field changes; every other field travels through the @RG text as the
    // input header had it.
    const std::string samText = input.ToSamText();
    std::string rebuilt;
    rebuilt.reserve(samText.size() + 16);
    // The @RG text is cut at each tab, and a separator is added back before every field but the
    // first. A field starting with "ID" in either case is replaced, so "ID:x\tSM:y" becomes
    // "ID:<new>\tSM:y". All other fields are copied unchanged.
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = samText.find('\t', start);
        const std::string_view field =
            std::string_view{samText}.substr(start, tab == std::string::npos ? tab : tab - start);
        if (start != 0) {
            rebuilt += '\t';
        }
        if (boost::algorithm::istarts_with(field, "ID")) {
            rebuilt += "ID:" + PairIdentifier(input, pair);
        } else {
            rebuilt += field;
        }
        if (tab == std::string::npos) {
            break;
        }
        start = tab + 1;
    }

    BAM::ReadGroupInfo result = BAM::ReadGroupInfo::FromSamText(rebuilt);
    if (!sampleName.empty()) {
        result.SetSample(sampleName);
    }
    // A same pair gets one barcode's bases, and a different pair gets "first-second".
    result.SetBarcodeSequenceTag(pair.first == pair.second ? first.Bases
                                                           : first.Bases + "-" + second.Bases);
    result.SetBarcodeData(barcodeFile, barcodeHash, barcodes.size(), ModeOf(settings),
                          BAM::BarcodeQualityKind::Score);
    return result;
}

// In Kelpra mode, a read group's own non-empty sample wins unless overwriting is set. Otherwise
// the biosample name is used, or an empty name, which MakeBarcodedReadGroup then leaves unset.
// Outside Kelpra mode, the biosample wins and the read group's sample is the fallback.
std::string ResolveSampleName(const PlexoSettings& settings,
                              const std::shared_ptr<BioSampleInfo>& biosample,
                              const BAM::ReadGroupInfo& readGroup) {
    if (settings.KelpraMode) {
        std::string own = readGroup.Sample();
        if (!own.empty() && !settings.OverwriteBiosampleNames) {
            return own;
        }
        return biosample ? biosample->Name : std::string{};
    }
    return biosample ? biosample->Name : readGroup.Sample();
}

// The first index fills the high 32 bits and the second the low 32 bits. The cast through uint32_t
// stops a negative second index from sign-extending over the first, so (1, 3) and (3, 1) get
// different keys.
uint64_t ReadGroupTable::Key(const BarcodeIndexPair& pair) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(pair.first)) << 32) |
           static_cast<uint32_t>(pair.second);
}

void ReadGroupTable::Set(const BarcodeIndexPair& pair, const std::string& inputBaseId,
                         std::string id) {
    // try_emplace keeps the number already given to a known base identifier, so numbers follow
    // first appearance.
    const std::size_t base = bases_.try_emplace(inputBaseId, bases_.size()).first->second;
    std::vector<std::string>& ids = ids_[Key(pair)];
    // The vector grows only as far as this base number, and any gap is padded with empty strings
    // that mean "none".
    if (ids.size() <= base) {
        ids.resize(base + 1);
    }
    ids[base] = std::move(id);
}

const std::string& ReadGroupTable::Id(const BarcodeIndexPair& pair,
                                      const std::string_view inputBaseId) const {
    // The transparent hash lets a string_view be looked up without building a std::string.
    const auto base = bases_.find(inputBaseId);
    const auto found = ids_.find(Key(pair));
    // Every step must succeed: a known base, a known pair, a slot inside the pair's vector and a
    // non-empty identifier. Any failure ends in the throw below.
    if (base != bases_.end() && found != ids_.end() && base->second < found->second.size() &&
        !found->second[base->second].empty()) {
        return found->second[base->second];
    }
    throw internal::InternalError(
        "Internal error: no output read group for barcode pair " + std::to_string(pair.first) +
            "--" + std::to_string(pair.second) + " and read group " + std::string{inputBaseId},
        "WriteBatchResults");
}

InputReadGroups::InputReadGroups(const std::vector<BAM::ReadGroupInfo>& readGroups) {
    // Identity: the identifier a read group of this movie, read type and strand gets without a
    // barcode label; a pair's output identifier is that identity with the pair's label.
    std::unordered_map<std::string, std::size_t> distinctByIdentity;
    std::unordered_map<std::string, std::size_t> baseIndex;
    for (const BAM::ReadGroupInfo& readGroup : readGroups) {
        // The identity is numbered by its position in distinct_, so only the first read group of
        // each identity is stored.
        const auto [identity, added] = distinctByIdentity.try_emplace(
            BAM::MakeReadGroupId(readGroup.MovieName(), readGroup.ReadType(), readGroup.Strand()),
            distinct_.size());
        if (added) {
            distinct_.push_back(readGroup);
        }
        std::string baseId = readGroup.BaseId();
        const auto [base, newBase] = baseIndex.try_emplace(baseId, bases_.size());
        if (newBase) {
            bases_.push_back(Base{std::move(baseId), identity->second});
        } else {
            // A base identifier seen again takes the identity of its latest read group. For
            // example, groups (base X, identity I0) then (base X, identity I1) leave X pointing at
            // I1.
            bases_[base->second].distinct = identity->second;
        }
    }
}

void AddPairReadGroups(const PairReadGroupContext& context, const BarcodeIndexPair& pair,
                       const std::optional<BAM::BarcodeMode> mode) {
    const PlexoSettings& settings = context.settings;
    const std::shared_ptr<BioSampleInfo> biosample = FindBioSample(context.biosamples, pair);
    // The outputs are appended in Distinct() order, so outputReadGroups[first + base.distinct]
    // below is this pair's output for that identity.
    const std::size_t first = context.outputReadGroups.size();
    for (const BAM::ReadGroupInfo& input : context.inputReadGroups.Distinct()) {
        BAM::ReadGroupInfo output = MakeBarcodedReadGroup(
            input, context.barcodes, pair, ResolveSampleName(settings, biosample, input), settings,
            context.barcodeFile, context.barcodeHash);
        // A given mode overrides the ModeOf value that MakeBarcodedReadGroup set.
        if (mode) {
            output.SetBarcodeData(context.barcodeFile, context.barcodeHash, context.barcodes.size(),
                                  *mode, BAM::BarcodeQualityKind::Score);
        }
        context.outputReadGroups.push_back(std::move(output));
    }
    for (const InputReadGroups::Base& base : context.inputReadGroups.Bases()) {
        context.readGroups.Set(pair, base.id, context.outputReadGroups[first + base.distinct].Id());
    }
}

void PrepareAllPairReadGroups(const PairReadGroupContext& context, const PairPolicy& policy) {
    const BAM::BarcodeMode mode = policy.UnsplitMode();
    // The count is set before the loop so the OutOfMemory message can name it. If Pairs() itself
    // runs out of memory, the message reports 0.
    std::size_t count = 0;
    try {
        const std::vector<BarcodeIndexPair> pairs = policy.Pairs();
        count = pairs.size() * context.inputReadGroups.Distinct().size();
        // Reserving the total once avoids repeated growth of a list that can reach hundreds of
        // thousands of entries.
        context.outputReadGroups.reserve(context.outputReadGroups.size() + count);
        for (const BarcodeIndexPair& pair : pairs) {
            AddPairReadGroups(context, pair, mode);
        }
    } catch (const std::bad_alloc&) {
        throw OutOfMemory{
            std::to_string(count) +
            " output read groups (one per barcode pair and input movie, read type and strand, " +
            std::to_string(context.barcodes.size()) + " barcodes)"};
    }
}

}  // namespace Veltra::Plexo
