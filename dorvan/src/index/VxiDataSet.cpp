// The index forwards that take a whole dataset: its BAM files, in document order, and its filters
// with the directory their file names resolve against.
#include <dorvan/dataset/DataSet.h>
#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/index/VxiRawData.h>

#include "io/HtslibLog.h"

namespace Veltra {
namespace BAM {

VxiRawData::VxiRawData(const DataSet& dataset) {
    internal::SilenceHtslibLog();
    VxiFileIO::LoadFromDataSet(*this, dataset);
}

void VxiFileIO::LoadFromDataSet(VxiRawData& aggregate, const DataSet& dataset) {
    LoadFromBamFiles(aggregate, dataset.BamFiles());
}

VxiIndexCache MakeVxiIndexCache(const DataSet& dataset) {
    return MakeVxiIndexCache(dataset.BamFiles());
}

VxiFilter VxiFilter::FromProperty(const Property& property, const DataSet& dataset) {
    return FromProperty(property, dataset.Path());
}

VxiFilter VxiFilter::FromDataSet(const DataSet& dataset) {
    return FromFilters(dataset.Filters(), dataset.Path());
}

}  // namespace BAM
}  // namespace Veltra
