// Biological samples of a dataset's metadata: BioSamples lists BioSample elements, each with a
// Name and a DNABarcodes list of DNABarcode elements (a Name and a UniqueId). Labels are bare;
// the writer qualifies them with the sample-info prefix.
#pragma once

#include <dorvan/dataset/DataSetElement.h>

#include <cstddef>
#include <string>
#include <utility>

namespace Veltra {
namespace BAM {

class DNABarcode : public internal::DataSetElement {
  public:
    // A new random UniqueId (the reader form too: a document's value then replaces it).
    explicit DNABarcode(std::string name);
    DNABarcode(std::string name, std::string uniqueId);
    DNABarcode(std::string name, XmlReaderTag);
    DNABarcode(std::string name, std::string uniqueId, XmlReaderTag);

    const std::string& Name() const { return Attribute("Name"); }
    std::string& Name() { return Attribute("Name"); }
    DNABarcode& Name(std::string value) {
        Attribute("Name", std::move(value));
        return *this;
    }
    const std::string& UniqueId() const { return Attribute("UniqueId"); }
    std::string& UniqueId() { return Attribute("UniqueId"); }
    DNABarcode& UniqueId(std::string value) {
        Attribute("UniqueId", std::move(value));
        return *this;
    }
};

class DNABarcodes : public internal::DataSetList<DNABarcode> {
  public:
    DNABarcodes();
    explicit DNABarcodes(XmlReaderTag);

    // Appends a copy; no de-duplication.
    void Add(const DNABarcode& item) { AddChild<DNABarcode>(item); }
    void Remove(const DNABarcode& item) { RemoveChild(item); }
};

class BioSample : public internal::DataSetElement {
  public:
    explicit BioSample(std::string name);
    BioSample(std::string name, XmlReaderTag);

    const std::string& Name() const { return Attribute("Name"); }
    std::string& Name() { return Attribute("Name"); }
    BioSample& Name(std::string value) {
        Attribute("Name", std::move(value));
        return *this;
    }

    // Shared-default variant: the read-only form never adds a child.
    const BAM::DNABarcodes& DNABarcodes() const;
    BAM::DNABarcodes& DNABarcodes();
    BioSample& DNABarcodes(const BAM::DNABarcodes& value);
};

class BioSamples : public internal::DataSetList<BioSample> {
  public:
    BioSamples();
    explicit BioSamples(XmlReaderTag);

    // Appends a copy (sharing the sample's DNABarcodes); no de-duplication.
    void Add(const BioSample& item) { AddChild<BioSample>(item); }
    void Remove(const BioSample& item) { RemoveChild(item); }
};

}  // namespace BAM
}  // namespace Veltra
