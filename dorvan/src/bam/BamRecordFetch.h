// The generic fetch of per-base and per-pulse data behind BamRecord's Fetch...Raw functions:
// read the stored array, keep the base-call pulses, lay the data out by the CIGAR and turn
// them into the requested orientation. One value kind is a struct with
//     using Value, Buffer;                       result type and working container
//     static Buffer Read(const BamRecord&, BamRecordTag, bool& genomic);
//     static void Reverse(Buffer&, bool pulseTag);   reverse (and complement bases)
//     static Value Finish(Buffer&&);
//     kPadDeletion, kPadPadding                  written at D and P when aligned
// Sources that define a kind include this header and instantiate BamRecord::FetchRaw with it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <marnel/data/Sequence.h>

#include "BamErrors.h"
#include "PulseToBaseMap.h"

namespace Veltra {
namespace BAM {
namespace internal {

// Complements of pulse calls: case is kept, every other byte becomes 4.
constexpr std::array<char, 256> MakePulseComplementTable() {
    std::array<char, 256> table{};
    table.fill(4);
    constexpr std::string_view from{"ACGTUNacgtu *-"};
    constexpr std::string_view to{"TGCAANtgcaa *-"};
    for (std::size_t i = 0; i < from.size(); ++i) {
        table[static_cast<unsigned char>(from[i])] = to[i];
    }
    return table;
}

inline constexpr std::array<char, 256> PulseComplementTable = MakePulseComplementTable();

// Reverse complement in place: pulse calls through PulseComplementTable, SEQ and per-base
// tags through Data::ComplementTable (a character without an entry becomes the byte 0).
inline void ReverseComplementInPlace(std::string& bases, const bool pulseTag) {
    const auto& table = pulseTag ? PulseComplementTable : Data::ComplementTable;
    for (char& c : bases) {
        c = table[static_cast<unsigned char>(c)];
    }
    std::reverse(bases.begin(), bases.end());
}

// How messages name the data of 'tag'.
inline std::string DataName(const BamRecordTag tag) {
    if (tag == BamRecordTag::SEQ) {
        return "SEQ";
    }
    if (tag == BamRecordTag::QUAL) {
        return "QUAL";
    }
    return "tag '" + BamRecordTagLabel(tag) + "'";
}

template <typename Buffer>
Buffer MakeZeroBuffer(const std::size_t size) {
    if constexpr (std::is_same_v<Buffer, Data::QualityValues>) {
        return Data::QualityValues{std::vector<uint8_t>(size)};
    } else {
        return Buffer(size, typename Buffer::value_type{});
    }
}

// Keeps the elements at the base-call pulses, in order.
template <typename Buffer>
void KeepBaseCalls(Buffer& data, const PulseToBaseMap& map, const BamRecordTag tag) {
    if (data.size() != map.Size()) {
        ThrowError(kRecordComponent, DataName(tag) + " holds " + std::to_string(data.size()) +
                                         " values but 'pc' holds " + std::to_string(map.Size()) +
                                         " pulse calls");
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < map.Size(); ++i) {
        if (map.IsBase(i)) {
            data[kept++] = data[i];
        }
    }
    if constexpr (std::is_same_v<Buffer, Data::QualityValues>) {
        data = Data::QualityValues{data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kept)};
    } else {
        data.resize(kept);
    }
}

// The data laid out by the CIGAR: soft clips kept or dropped, D and P padded or skipped, N and H
// skipped, every other operation copied.
template <typename Buffer, typename Element>
Buffer LayOutByCigar(Buffer data, const Data::Cigar& cigar, const bool aligned,
                     const bool exciseSoftClips, const Element padDeletion,
                     const Element padPadding, const BamRecordTag tag) {
    using Data::CigarOpType;
    std::size_t outputLength = 0;
    std::size_t inputLength = 0;
    bool changes = false;
    for (const Data::CigarOp& op : cigar) {
        const std::size_t length = op.Length();
        switch (op.Type()) {
            case CigarOpType::REFERENCE_SKIP:
            case CigarOpType::HARD_CLIP:
                break;
            case CigarOpType::SOFT_CLIP:
                inputLength += length;
                if (exciseSoftClips) {
                    changes = changes || length > 0;
                } else {
                    outputLength += length;
                }
                break;
            case CigarOpType::DELETION:
            case CigarOpType::PADDING:
                if (aligned) {
                    outputLength += length;
                    changes = changes || length > 0;
                }
                break;
            default:
                inputLength += length;
                outputLength += length;
                break;
        }
    }
    if (data.size() < inputLength) {
        ThrowError(kRecordComponent, DataName(tag) + " holds " + std::to_string(data.size()) +
                                         " values but its CIGAR covers " +
                                         std::to_string(inputLength) + " query positions");
    }
    if (!changes && data.size() == inputLength) {
        return data;
    }

    Buffer output = MakeZeroBuffer<Buffer>(outputLength);
    auto in = data.begin();
    auto out = output.begin();
    for (const Data::CigarOp& op : cigar) {
        const auto length = static_cast<std::ptrdiff_t>(op.Length());
        switch (op.Type()) {
            case CigarOpType::REFERENCE_SKIP:
            case CigarOpType::HARD_CLIP:
                break;
            case CigarOpType::SOFT_CLIP:
                if (exciseSoftClips) {
                    in += length;
                } else {
                    out = std::copy_n(in, length, out);
                    in += length;
                }
                break;
            case CigarOpType::DELETION:
                if (aligned) {
                    out = std::fill_n(out, length, padDeletion);
                }
                break;
            case CigarOpType::PADDING:
                if (aligned) {
                    out = std::fill_n(out, length, padPadding);
                }
                break;
            default:
                out = std::copy_n(in, length, out);
                in += length;
                break;
        }
    }
    return output;
}

}  // namespace internal

template <typename Kind>
typename Kind::Value BamRecord::FetchRaw(const BamRecordTag tag,
                                         const Data::Orientation orientation, const bool aligned,
                                         const bool exciseSoftClips,
                                         const PulseBehavior pulseBehavior) const {
    const bool isPulse = BamRecordTagTable::At(tag).isPulse;
    bool genomic = false;
    typename Kind::Buffer data = Kind::Read(*this, tag, genomic);

    if (isPulse) {
        if (pulseBehavior == PulseBehavior::BASECALLS_ONLY) {
            internal::KeepBaseCalls(data, PulseToBase(), tag);
        } else if (aligned || exciseSoftClips) {
            internal::ThrowError(
                internal::kRecordComponent,
                "cannot return data at all pulses when gapping and/or soft-clipping are "
                "requested. Use PulseBehavior::BASECALLS_ONLY instead.");
        }
    }

    const bool reverseStrand = impl_.IsReverseStrand();
    if (aligned || exciseSoftClips) {
        if (reverseStrand && !genomic) {
            Kind::Reverse(data, isPulse);
        }
        genomic = true;
        if (impl_.IsMapped() && !data.empty()) {
            data = internal::LayOutByCigar(std::move(data), impl_.CigarData(), aligned,
                                           exciseSoftClips, Kind::kPadDeletion, Kind::kPadPadding,
                                           tag);
        }
    }

    const bool wantGenomic = orientation == Data::Orientation::GENOMIC;
    if (reverseStrand && wantGenomic != genomic) {
        Kind::Reverse(data, isPulse);
    }
    return Kind::Finish(std::move(data));
}

}  // namespace BAM
}  // namespace Veltra
