// VxiFilterCompositeBamReader<Compare::Zmw>: the merge of SortedCompositeBamReader over only the
// records that a VxiFilter accepts in each file's '.vxi' index. The indices are loaded once by
// the caller (MakeVxiIndexCache over the same files) and shared for the reader's whole life, so a
// new filter costs no index load:
//     const VxiIndexCache cache = MakeVxiIndexCache(files);
//     const VxiFilter seven{VxiZmwFilter{7, Compare::EQUAL}};
//     VxiFilterCompositeBamReader<Compare::Zmw> reader{seven, files, cache};
//     while (reader.GetNext(record)) { ... }
//     reader.SetFilter(VxiFilter{VxiZmwFilter{9, Compare::EQUAL}});   // starts again
// Errors: those of the member readers, std::out_of_range for a cache shorter than the file list,
// and "[dorvan] composite BAM reader ERROR: failed to open because the following files are
// missing a *.vxi index:\n" with one line "  <quoted name>\n" per file without an index.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/SortedCompositeBamReader.h>

namespace Veltra {
namespace BAM {

template <typename OrderBy>
class VxiFilterCompositeBamReader;

template <>
class VxiFilterCompositeBamReader<Compare::Zmw> : public SortedCompositeBamReader<Compare::Zmw> {
  public:
    // Opens every file (failing on a file that cannot be read), keeps its share of 'indexData'
    // (element n is the index of file n) and selects with 'filter'.
    VxiFilterCompositeBamReader(const VxiFilter& filter, const std::vector<BamFile>& files,
                                VxiIndexCache indexData);

    // Replaces every member reader by one selecting with 'filter'; the next GetNext starts from
    // the first selected record of each file. When a file lacks its index, every file lacking one
    // is reported at once and the reader is left without members.
    void SetFilter(const VxiFilter& filter);

  private:
    // Element n of the cache; std::out_of_range past its end.
    const std::shared_ptr<VxiRawData>& IndexOf(std::size_t n) const;

    VxiIndexCache indexData_;
};

}  // namespace BAM
}  // namespace Veltra
