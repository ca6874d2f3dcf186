/*
 * Opens a path as a dataset by its file name: a BAM file is read for its header, a FASTA name is
 * taken as is, and anything else throws.
 */
#include "workflow/InputDataSet.h"

#include <stdexcept>

#include <dorvan/io/BamFile.h>
#include <dorvan/io/FileUtils.h>

#include <boost/algorithm/string/predicate.hpp>

#include "workflow/WorkflowAlarms.h"

namespace Veltra::Plexo {

InputDataSet OpenInputDataSet(const std::string& path) {
    InputDataSet dataset;
    // The suffix test ignores case, so "reads.BAM" is also opened as BAM.
    if (boost::algorithm::iends_with(path, ".bam")) {
        const BAM::BamFile file{path};
        dataset.typeName =
            file.Header().SortOrder() == "coordinate" ? "AlignmentSet" : "SubreadSet";
        dataset.bamFiles.push_back(path);
        dataset.listedFiles = {path, file.VxiFilename().string()};
        return dataset;
    }
    // .xml and .fofn names are refused here before the FASTA check, so they always reach the
    // throw.
    if (!boost::algorithm::iends_with(path, ".xml") &&
        !boost::algorithm::iends_with(path, ".fofn") && BAM::IsFastaFilename(path)) {
        dataset.typeName = "ReferenceSet";
        dataset.fastaFiles.push_back(path);
        dataset.listedFiles.push_back(path);
        return dataset;
    }
    throw std::runtime_error{"[plexo] dataset ERROR: cannot read dataset documents yet:\n  file: " +
                             internal::QuotedPath(path)};
}

}  // namespace Veltra::Plexo
