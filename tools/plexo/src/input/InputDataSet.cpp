/*
 * Opens a path as a dataset and copies out its type, type name and file lists into an
 * InputDataSet, keeping the dataset itself shared. BAM and FASTA resources come in document order;
 * listedFiles gathers each BAM file's index name, every file the dataset reports, and every
 * supplemental resource resolved against the dataset.
 */
#include "input/InputDataSet.h"

#include <filesystem>
#include <memory>
#include <utility>

#include <dorvan/dataset/Resources.h>

namespace Veltra::Plexo {

InputDataSet OpenInputDataSet(const std::string& path) {
    // The DataSet lives on the heap, so the reference taken next stays valid after the pointer is
    // moved into the result.
    auto opened = std::make_shared<const BAM::DataSet>(std::filesystem::path{path});
    const BAM::DataSet& dataset = *opened;
    InputDataSet result;
    result.dataset = std::move(opened);
    result.type = dataset.Type();
    result.typeName = BAM::DataSet::TypeToName(result.type);
    for (const auto& file : dataset.BamFilenames()) {
        result.bamFiles.push_back(file.string());
        // The index the run reads beside each BAM file, whether or not the document names it.
        result.listedFiles.push_back(file.string() + ".vxi");
    }
    for (const auto& file : dataset.FastaFiles()) {
        result.fastaFiles.push_back(file.string());
    }
    for (const auto& file : dataset.AllFiles()) {
        result.listedFiles.push_back(file.string());
    }
    for (const BAM::ExternalResource& resource : dataset.SupplementalResources()) {
        const std::string file = dataset.ResolvePath(resource.ResourceId()).string();
        result.listedFiles.push_back(file);
        // Only this exact meta type marks a fail-read BAM file; every supplemental resource is
        // still listed.
        if (resource.MetaType() == "Veltra.ConsensusReadFile.FailReadBamFile") {
            result.failReadBamFiles.push_back(file);
        }
    }
    return result;
}

}  // namespace Veltra::Plexo
