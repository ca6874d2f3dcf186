// The entity base types of dataset elements: elements that carry identifying attributes (creation
// time, format version, metatype, unique identifier, time-stamped name and, for files, a resource
// location). Their normal constructors generate those values for a new element; the XmlReaderTag
// constructors generate nothing, so that a document read and written again keeps its own.
#pragma once

#include <dorvan/dataset/DataSetElement.h>
#include <dorvan/utility/TimeUtils.h>

#include <string>
#include <string_view>
#include <utility>

namespace Veltra {
namespace BAM {

class Extensions;
class FileIndices;

namespace internal {

// A new random version-4 UUID in its 36-character lower-case form. Each thread has its own
// generator (reading the system's random device); throws the generator's entropy error when no
// random bytes can be had.
std::string GenerateUuid();

// The generated "TimeStampedName": the metatype with '.' turned into '_' and A-Z into a-z, "-",
// then the dataset-name form of 'time'.
std::string MakeTimeStampedName(std::string_view metaType, const TimeUtils::TimePoint& time);

class BaseEntityType : public DataSetElement {
  public:
    // Generates "CreatedAt" (now, ISO 8601) and "Version" ("3.0.1").
    BaseEntityType(std::string label, BAM::XsdType xsdType);
    BaseEntityType(std::string label, BAM::XsdType xsdType, XmlReaderTag);

    const std::string& CreatedAt() const { return Attribute("CreatedAt"); }
    std::string& CreatedAt() { return Attribute("CreatedAt"); }
    BaseEntityType& CreatedAt(std::string value) {
        Attribute("CreatedAt", std::move(value));
        return *this;
    }
    const std::string& Description() const { return Attribute("Description"); }
    std::string& Description() { return Attribute("Description"); }
    BaseEntityType& Description(std::string value) {
        Attribute("Description", std::move(value));
        return *this;
    }
    const std::string& Format() const { return Attribute("Format"); }
    std::string& Format() { return Attribute("Format"); }
    BaseEntityType& Format(std::string value) {
        Attribute("Format", std::move(value));
        return *this;
    }
    const std::string& ModifiedAt() const { return Attribute("ModifiedAt"); }
    std::string& ModifiedAt() { return Attribute("ModifiedAt"); }
    BaseEntityType& ModifiedAt(std::string value) {
        Attribute("ModifiedAt", std::move(value));
        return *this;
    }
    const std::string& Name() const { return Attribute("Name"); }
    std::string& Name() { return Attribute("Name"); }
    BaseEntityType& Name(std::string value) {
        Attribute("Name", std::move(value));
        return *this;
    }
    const std::string& ResourceId() const { return Attribute("ResourceId"); }
    std::string& ResourceId() { return Attribute("ResourceId"); }
    BaseEntityType& ResourceId(std::string value) {
        Attribute("ResourceId", std::move(value));
        return *this;
    }
    const std::string& Tags() const { return Attribute("Tags"); }
    std::string& Tags() { return Attribute("Tags"); }
    BaseEntityType& Tags(std::string value) {
        Attribute("Tags", std::move(value));
        return *this;
    }
    const std::string& Version() const { return Attribute("Version"); }
    std::string& Version() { return Attribute("Version"); }
    BaseEntityType& Version(std::string value) {
        Attribute("Version", std::move(value));
        return *this;
    }

    // Shared-default variant: the read-only form never adds a child.
    const BAM::Extensions& Extensions() const;
    BAM::Extensions& Extensions();
    BaseEntityType& Extensions(const BAM::Extensions& value);
};

class DataEntityType : public BaseEntityType {
  public:
    DataEntityType(std::string label, BAM::XsdType xsdType);
    DataEntityType(std::string label, BAM::XsdType xsdType, XmlReaderTag);

    const std::string& MetaType() const { return Attribute("MetaType"); }
    std::string& MetaType() { return Attribute("MetaType"); }
    DataEntityType& MetaType(std::string value) {
        Attribute("MetaType", std::move(value));
        return *this;
    }
    const std::string& SimpleValue() const { return Attribute("SimpleValue"); }
    std::string& SimpleValue() { return Attribute("SimpleValue"); }
    DataEntityType& SimpleValue(std::string value) {
        Attribute("SimpleValue", std::move(value));
        return *this;
    }
    const std::string& TimeStampedName() const { return Attribute("TimeStampedName"); }
    std::string& TimeStampedName() { return Attribute("TimeStampedName"); }
    DataEntityType& TimeStampedName(std::string value) {
        Attribute("TimeStampedName", std::move(value));
        return *this;
    }
    const std::string& UniqueId() const { return Attribute("UniqueId"); }
    std::string& UniqueId() { return Attribute("UniqueId"); }
    DataEntityType& UniqueId(std::string value) {
        Attribute("UniqueId", std::move(value));
        return *this;
    }
    const std::string& ValueDataType() const { return Attribute("ValueDataType"); }
    std::string& ValueDataType() { return Attribute("ValueDataType"); }
    DataEntityType& ValueDataType(std::string value) {
        Attribute("ValueDataType", std::move(value));
        return *this;
    }
};

class StrictEntityType : public BaseEntityType {
  public:
    // Also generates "TimeStampedName", "MetaType" and "UniqueId".
    StrictEntityType(std::string metaType, std::string label, BAM::XsdType xsdType);
    // 'metaType' is accepted and not used.
    StrictEntityType(std::string metaType, std::string label, BAM::XsdType xsdType, XmlReaderTag);

    const std::string& MetaType() const { return Attribute("MetaType"); }
    std::string& MetaType() { return Attribute("MetaType"); }
    StrictEntityType& MetaType(std::string value) {
        Attribute("MetaType", std::move(value));
        return *this;
    }
    const std::string& TimeStampedName() const { return Attribute("TimeStampedName"); }
    std::string& TimeStampedName() { return Attribute("TimeStampedName"); }
    StrictEntityType& TimeStampedName(std::string value) {
        Attribute("TimeStampedName", std::move(value));
        return *this;
    }
    const std::string& UniqueId() const { return Attribute("UniqueId"); }
    std::string& UniqueId() { return Attribute("UniqueId"); }
    StrictEntityType& UniqueId(std::string value) {
        Attribute("UniqueId", std::move(value));
        return *this;
    }
};

class InputOutputDataType : public StrictEntityType {
  public:
    // Both forms set "ResourceId" to 'filename'.
    InputOutputDataType(std::string metaType, std::string filename, std::string label,
                        BAM::XsdType xsdType);
    InputOutputDataType(std::string metaType, std::string filename, std::string label,
                        BAM::XsdType xsdType, XmlReaderTag);

    const std::string& Checksum() const { return ChildText("Checksum"); }
    std::string& Checksum() { return ChildText("Checksum"); }
    InputOutputDataType& Checksum(std::string value) {
        ChildText("Checksum", std::move(value));
        return *this;
    }
    const std::string& EncodedValue() const { return ChildText("EncodedValue"); }
    std::string& EncodedValue() { return ChildText("EncodedValue"); }
    InputOutputDataType& EncodedValue(std::string value) {
        ChildText("EncodedValue", std::move(value));
        return *this;
    }

    // Shared-default variant.
    const BAM::FileIndices& FileIndices() const;
    BAM::FileIndices& FileIndices();
    InputOutputDataType& FileIndices(const BAM::FileIndices& value);
};

class IndexedDataType : public InputOutputDataType {
  public:
    using InputOutputDataType::InputOutputDataType;
};

}  // namespace internal
}  // namespace BAM
}  // namespace Veltra
