// QueryBase: the interface of every reader and query that hands out records (or groups of
// records) one at a time, filling an object the caller owns so that its storage is reused:
//     BamRecord record;
//     while (reader.GetNext(record)) { ... }
// The end of the input is the only false; every failure is an exception.
#pragma once

namespace Veltra {
namespace BAM {

template <typename T>
class QueryBase {
  public:
    virtual ~QueryBase() = default;
    // Fills 'item' with the next element and returns true, or returns false at the end.
    virtual bool GetNext(T& item) = 0;

  protected:
    QueryBase() = default;
    QueryBase(const QueryBase&) = default;
    QueryBase(QueryBase&&) noexcept = default;
    QueryBase& operator=(const QueryBase&) = default;
    QueryBase& operator=(QueryBase&&) noexcept = default;
};

}  // namespace BAM
}  // namespace Veltra
