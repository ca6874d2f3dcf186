#include "output/FastxWriters.h"

#include <cstdint>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include <dorvan/bam/Tag.h>
#include <marnel/data/Strand.h>

#include "workflow/WorkflowAlarms.h"

namespace Veltra::Plexo {
namespace {

template <typename T>
void AppendJoined(std::ostringstream& out, const std::vector<T>& values) {
    bool first = true;
    for (const T& value : values) {
        if (!first) {
            out << ',';
        }
        first = false;
        if constexpr (sizeof(T) == 1) {
            // Widened so that 8-bit values are numbers, not raw bytes: kinetics arrays hold
            // line feeds and NULs that would break the entry.
            out << static_cast<int32_t>(value);
        } else if constexpr (std::is_same_v<T, float>) {
            out << static_cast<double>(value);
        } else {
            out << value;
        }
    }
}

void AppendValue(std::ostringstream& out, const BAM::Tag& tag) {
    using BAM::TagDataType;
    switch (tag.Type()) {
        case TagDataType::INVALID:
            break;
        case TagDataType::INT8:
        case TagDataType::UINT8:
        case TagDataType::INT16:
        case TagDataType::UINT16:
        case TagDataType::INT32:
            out << tag.ToInt32();
            break;
        case TagDataType::UINT32:
            out << tag.ToUInt32();
            break;
        case TagDataType::FLOAT:
            out << static_cast<double>(tag.ToFloat());
            break;
        case TagDataType::STRING:
            out << tag.ToString();
            break;
        case TagDataType::INT8_ARRAY:
            AppendJoined(out, tag.ToInt8Array());
            break;
        case TagDataType::UINT8_ARRAY:
            AppendJoined(out, tag.ToUInt8Array());
            break;
        case TagDataType::INT16_ARRAY:
            AppendJoined(out, tag.ToInt16Array());
            break;
        case TagDataType::UINT16_ARRAY:
            AppendJoined(out, tag.ToUInt16Array());
            break;
        case TagDataType::INT32_ARRAY:
            AppendJoined(out, tag.ToInt32Array());
            break;
        case TagDataType::UINT32_ARRAY:
            AppendJoined(out, tag.ToUInt32Array());
            break;
        case TagDataType::FLOAT_ARRAY:
            AppendJoined(out, tag.ToFloatArray());
            break;
    }
}

bool LeftOut(std::string_view name, bool fastq) {
    for (const std::string_view always : {"za", "RG", "zm", "ls", "ds", "ML", "MM"}) {
        if (name == always) {
            return true;
        }
    }
    return !fastq && (name == "ql" || name == "qt");
}

}  // namespace

namespace internal {

template <typename FileWriter>
void FastaOutput<FileWriter>::Write(const BAM::BamRecord& record) {
    file_.Write(BuildFastxHeader(record, false), record.Sequence(Data::Orientation::NATIVE));
}

template <typename FileWriter>
void FastqOutput<FileWriter>::Write(const BAM::BamRecord& record) {
    file_.Write(BuildFastxHeader(record, true), record.Sequence(Data::Orientation::NATIVE),
                record.Qualities(Data::Orientation::NATIVE));
}

template class FastaOutput<Fastx::FastaWriter>;
template class FastaOutput<Fastx::BgzipFastaWriter>;
template class FastqOutput<Fastx::FastqWriter>;
template class FastqOutput<Fastx::BgzipFastqWriter>;

}  // namespace internal

std::unique_ptr<FastxWriter> MakeFastxWriter(const OutputFileType type,
                                             const std::string& filename) {
    switch (type) {
        case OutputFileType::FASTA:
            return std::make_unique<CustomFastaWriter>(filename);
        case OutputFileType::FASTA_GZ:
            return std::make_unique<CustomBgzipFastaWriter>(filename);
        case OutputFileType::FASTQ:
            return std::make_unique<CustomFastqWriter>(filename);
        case OutputFileType::FASTQ_GZ:
            return std::make_unique<CustomBgzipFastqWriter>(filename);
        case OutputFileType::BAM:
            break;
    }
    throw internal::WorkflowAlarm(Utility::AlarmType::FileFormatError,
                                  "Requested unknown fastx writer", "MakeFastxWriter");
}

std::string BuildFastxHeader(const BAM::BamRecord& record, const bool fastq) {
    const BAM::RawBamRecord& raw = record.Impl();
    std::ostringstream out;
    out << (raw.HasTag("za") ? raw.TagValue("za").ToString() : record.FullName());
    for (const auto& [name, tag] : raw.Tags()) {
        if (LeftOut(name, fastq)) {
            continue;
        }
        out << ' ' << name << '=';
        AppendValue(out, tag);
    }
    return out.str();
}

}  // namespace Veltra::Plexo
