// InputDataSet: what the argument checks, the barcode parsing and the overwrite protection need
// of a file opened as a dataset: its type and the files it lists.
//
// A BAM file opens as a SubreadSet (an AlignmentSet when coordinate-sorted) listing that file; a
// FASTA file opens as a ReferenceSet listing that file. Dataset XML documents and files of file
// names are read by the dataset library's DataSet handle, which this build does not have yet:
// opening one throws.
#pragma once

#include <string>
#include <vector>

namespace Veltra::Plexo {

struct InputDataSet {
    // The dataset type name: "SubreadSet", "AlignmentSet", "ConsensusReadSet", "ReferenceSet",
    // "BarcodeSet", ...
    std::string typeName;
    // Resolved against the document's directory, in document order.
    std::vector<std::string> bamFiles;
    std::vector<std::string> fastaFiles;
    // Supplemental resources of meta type "Veltra.ConsensusReadFile.FailReadBamFile".
    std::vector<std::string> failReadBamFiles;
    // Every file the document names (resources, their indices, nested and supplemental ones),
    // resolved; the overwrite protection keeps outputs off all of them.
    std::vector<std::string> listedFiles;
};

// Throws std::runtime_error naming the file when it cannot be opened as a dataset, and as the
// BAM file checks do for a BAM file that is not one.
InputDataSet OpenInputDataSet(const std::string& path);

}  // namespace Veltra::Plexo
