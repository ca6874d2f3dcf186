// The number of input ZMWs, estimated from the input's index file alone so that progress can be
// shown as a percentage: one hole-number column and a filter test per row, no BAM decompression.
// Only the dataset filters that select ZMWs count: "zm" ranges and hash-based downsampling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <dorvan/bam/Compare.h>
#include <dorvan/dataset/DataSet.h>

namespace Veltra::Plexo {

// The ZMWs of the input, -1 when unknown: a dataset with other than exactly one BAM file, or one
// without its index file. Counts the runs of equal hole numbers in the index that pass the "zm"
// conditions of the dataset's filters (ZmwConditions). Raises the alarms of ZmwConditions and the
// errors of opening the BAM file and reading its index.
int32_t NumZmws(const BAM::DataSet& dataset);

// One property of a dataset filter, as far as the ZMW count reads it.
struct ZmwFilterProperty {
    std::string name;
    std::string op;
    std::string value;
    // The "Modulo" attribute, absent for a plain comparison; "Hash" is empty when absent.
    std::optional<std::string> modulo;
    std::string hash;
};

// A hole-number comparison, and a downsampling by the hash of the hole number (kind 0 the hole
// number itself, 1 the hash-combine mix) modulo 'modulo' equal to 'value'.
struct ZmwRangeCondition {
    int32_t holeNumber = 0;
    BAM::Compare::Type type = BAM::Compare::EQUAL;
};
struct ZmwModuloCondition {
    uint32_t modulo = 0;
    uint32_t value = 0;
    int32_t hashKind = 0;
};
using ZmwCondition = std::variant<ZmwRangeCondition, ZmwModuloCondition>;

// Every "zm" property of every filter, in order, as one list of conditions that must all hold.
// Logs the range (INFO "ZMW filter range  : (lower,upper)", when both bounds are set) and the
// downsampling share (INFO "ZMW downsample    : <percent>%").
// Throws a CommandLineArgsError alarm for an operator other than <, <=, >, >= and == and for a
// hash kind other than uint32cast and boosthashcombine (any case); a number that cannot be read
// (empty, out of range, or followed by other characters) fails with the dataset filter's message
// for that property (VxiFilter::FromProperty), and an unknown operator with the compare error.
std::vector<ZmwCondition> ZmwConditions(const std::vector<std::vector<ZmwFilterProperty>>& filters);

// The rows that start a run of equal hole numbers and that 'accepts' takes (by row). Logs WARN
// "No input records in VXI file!" for an empty column and DEBUG "UNIQUE ZMWS: <count>".
int32_t CountZmwRuns(const std::vector<int32_t>& holeNumbers,
                     const std::function<bool(std::size_t)>& accepts);

}  // namespace Veltra::Plexo
