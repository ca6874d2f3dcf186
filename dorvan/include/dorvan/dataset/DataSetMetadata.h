// The metadata block of a dataset (DataSetMetadata): record count and total length kept as texts,
// provenance, biosamples and the run's collection metadata. Provenance records what created the
// dataset, ParentTool the tool that did; ReagentTubes is a reagent-kit entity documents may carry.
#pragma once

#include <dorvan/dataset/BioSamples.h>
#include <dorvan/dataset/CollectionMetadata.h>
#include <dorvan/dataset/DataSetElement.h>
#include <dorvan/dataset/EntityTypes.h>

#include <string>
#include <utility>

namespace Veltra {
namespace BAM {

class ParentTool : public internal::BaseEntityType {
  public:
    ParentTool();  // generates CreatedAt and Version
    explicit ParentTool(XmlReaderTag);
};

class ReagentTubes : public internal::BaseEntityType {
  public:
    ReagentTubes();
    explicit ReagentTubes(XmlReaderTag);
};

class Provenance : public internal::DataSetElement {
  public:
    Provenance();
    explicit Provenance(XmlReaderTag);

    const std::string& CreatedBy() const { return Attribute("CreatedBy"); }
    std::string& CreatedBy() { return Attribute("CreatedBy"); }
    Provenance& CreatedBy(std::string value) {
        Attribute("CreatedBy", std::move(value));
        return *this;
    }
    const std::string& CommonServicesInstanceId() const {
        return ChildText("CommonServicesInstanceId");
    }
    std::string& CommonServicesInstanceId() { return ChildText("CommonServicesInstanceId"); }
    Provenance& CommonServicesInstanceId(std::string value) {
        ChildText("CommonServicesInstanceId", std::move(value));
        return *this;
    }
    const std::string& CreatorUserId() const { return ChildText("CreatorUserId"); }
    std::string& CreatorUserId() { return ChildText("CreatorUserId"); }
    Provenance& CreatorUserId(std::string value) {
        ChildText("CreatorUserId", std::move(value));
        return *this;
    }
    const std::string& ParentJobId() const { return ChildText("ParentJobId"); }
    std::string& ParentJobId() { return ChildText("ParentJobId"); }
    Provenance& ParentJobId(std::string value) {
        ChildText("ParentJobId", std::move(value));
        return *this;
    }

    // Shared-default variant; a ParentTool appended by the changeable form is built then.
    const BAM::ParentTool& ParentTool() const;
    BAM::ParentTool& ParentTool();
    Provenance& ParentTool(const BAM::ParentTool& value);
};

class DataSetMetadata : public internal::DataSetElement {
  public:
    DataSetMetadata();
    // Children TotalLength = totalLength, then NumRecords = numRecords.
    DataSetMetadata(std::string numRecords, std::string totalLength);
    explicit DataSetMetadata(XmlReaderTag);
    DataSetMetadata(std::string numRecords, std::string totalLength, XmlReaderTag);

    const std::string& TotalLength() const { return ChildText("TotalLength"); }
    std::string& TotalLength() { return ChildText("TotalLength"); }
    DataSetMetadata& TotalLength(std::string value) {
        ChildText("TotalLength", std::move(value));
        return *this;
    }
    const std::string& NumRecords() const { return ChildText("NumRecords"); }
    std::string& NumRecords() { return ChildText("NumRecords"); }
    DataSetMetadata& NumRecords(std::string value) {
        ChildText("NumRecords", std::move(value));
        return *this;
    }

    // Shared-default variant: read-only forms never add a child.
    const BAM::Provenance& Provenance() const;
    BAM::Provenance& Provenance();
    DataSetMetadata& Provenance(const BAM::Provenance& value);
    const BAM::BioSamples& BioSamples() const;
    BAM::BioSamples& BioSamples();
    DataSetMetadata& BioSamples(const BAM::BioSamples& value);

    // The first CollectionMetadata of the "Collections" child. Read-only: std::out_of_range
    // without one (std::bad_cast for a first child of another class). Changeable: creates
    // "Collections" and its CollectionMetadata when missing. The setter also moves the opaque
    // text over.
    const BAM::CollectionMetadata& CollectionMetadata() const;
    BAM::CollectionMetadata& CollectionMetadata();
    DataSetMetadata& CollectionMetadata(BAM::CollectionMetadata value);

    // Adds other's counts to these. An empty count of other keeps ours; an empty one of ours
    // takes other's text. Two non-empty counts must be decimal digits (white space around them
    // is ignored) whose sum fits 64 bits; otherwise std::runtime_error "[dorvan] dataset ERROR:
    // invalid <Name> for merge: <text>" and nothing is changed.
    DataSetMetadata& operator+=(const DataSetMetadata& other);
};

namespace internal {

// New metadata blocks carry their own empty TotalLength and NumRecords.
template <>
inline DataSetMetadata MakeDefault<DataSetMetadata>() {
    return DataSetMetadata{"", ""};
}

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
