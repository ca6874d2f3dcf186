// The exact text of FASTA and FASTQ records, shared by the plain and bgzip writers.
#pragma once

#include <string>
#include <string_view>

#include <marnel/data/QualityValues.h>

namespace Veltra {
namespace Fastx {
namespace internal {

// ">name\nbases\n", replacing 'out'.
inline void FastaRecordText(std::string& out, std::string_view name, std::string_view bases) {
    out.clear();
    out.reserve(name.size() + bases.size() + 3);
    out.push_back('>');
    out.append(name).push_back('\n');
    out.append(bases).push_back('\n');
}

// "@name\nbases\n+\nqualities\n", replacing 'out'; empty qualities give one '!' per base.
inline void FastqRecordText(std::string& out, std::string_view name, std::string_view bases,
                            std::string_view qualities) {
    out.clear();
    const std::size_t qualityLength = qualities.empty() ? bases.size() : qualities.size();
    out.reserve(name.size() + bases.size() + qualityLength + 6);
    out.push_back('@');
    out.append(name).push_back('\n');
    out.append(bases).append("\n+\n");
    if (qualities.empty()) {
        out.append(bases.size(), '!');
    } else {
        out.append(qualities);
    }
    out.push_back('\n');
}

// The same from quality values, converted straight into 'out' (no text in between).
inline void FastqRecordText(std::string& out, std::string_view name, std::string_view bases,
                            const Data::QualityValues& qualities) {
    if (qualities.empty()) {
        FastqRecordText(out, name, bases, std::string_view{});
        return;
    }
    out.clear();
    out.reserve(name.size() + bases.size() + qualities.size() + 6);
    out.push_back('@');
    out.append(name).push_back('\n');
    out.append(bases).append("\n+\n");
    for (const Data::QualityValue qv : qualities) {
        out.push_back(static_cast<char>(qv.Fastq()));
    }
    out.push_back('\n');
}

}  // namespace internal
}  // namespace Fastx
}  // namespace Veltra
