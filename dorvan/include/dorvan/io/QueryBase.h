// The shared interface of everything that hands out records one at a time: the BAM readers, the
// ZMW-group queries and the FASTA/FASTQ readers.
//     for (T record; query.GetNext(record);) { ... }
#pragma once

namespace Veltra {
namespace BAM {

template <typename T>
class QueryBase {
  public:
    virtual ~QueryBase() = default;

    // Fills 'record' with the next record and returns true; returns false at the end of the input
    // and leaves 'record' as it was. Errors are thrown, never reported as false.
    virtual bool GetNext(T& record) = 0;

  protected:
    QueryBase() = default;
    QueryBase(const QueryBase&) = default;
    QueryBase& operator=(const QueryBase&) = default;
    QueryBase(QueryBase&&) = default;
    QueryBase& operator=(QueryBase&&) = default;
};

}  // namespace BAM
}  // namespace Veltra
