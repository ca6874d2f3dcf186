// InputDataSet: what the argument checks, the barcode parsing and the overwrite protection need
// of a file opened as a dataset (dataset XML, BAM, FASTA or file of file names): its type and the
// files it lists, resolved against the document's directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <dorvan/dataset/DataSet.h>

namespace Veltra::Plexo {

struct InputDataSet {
    // The document itself (its filters select the records a run reads); null when no file was
    // opened.
    std::shared_ptr<const BAM::DataSet> dataset;
    BAM::DataSet::TypeEnum type = BAM::DataSet::TypeEnum::DataSet;
    // "SubreadSet", "ConsensusReadSet", "ReferenceSet", "BarcodeSet", ...
    std::string typeName;
    // In document order.
    std::vector<std::string> bamFiles;
    std::vector<std::string> fastaFiles;
    // Supplemental resources of meta type "Veltra.ConsensusReadFile.FailReadBamFile".
    std::vector<std::string> failReadBamFiles;
    // Every file the document names (resources, their indices, nested and supplemental ones);
    // the overwrite protection keeps outputs off all of them.
    std::vector<std::string> listedFiles;
};

// Opens 'path' as a DataSet and takes its lists. Throws the dataset library's errors for a file
// that cannot be opened or read as a dataset.
InputDataSet OpenInputDataSet(const std::string& path);

}  // namespace Veltra::Plexo
