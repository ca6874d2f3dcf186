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

class DNABarcodes : public internal::DataSetElement {
  public:
    DNABarcodes();
    explicit DNABarcodes(XmlReaderTag);

    ChildIterator<DNABarcode> begin() { return {this, 0}; }
    ChildIterator<DNABarcode> end() { return {this, ChildCount()}; }
    ChildIterator<const DNABarcode> begin() const { return {this, 0}; }
    ChildIterator<const DNABarcode> end() const { return {this, ChildCount()}; }
    ChildIterator<const DNABarcode> cbegin() const { return begin(); }
    ChildIterator<const DNABarcode> cend() const { return end(); }
    // Bounds-checked; std::bad_cast for a child of another class.
    DNABarcode& operator[](std::size_t index) { return Child<DNABarcode>(index); }
    const DNABarcode& operator[](std::size_t index) const { return Child<DNABarcode>(index); }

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

class BioSamples : public internal::DataSetElement {
  public:
    BioSamples();
    explicit BioSamples(XmlReaderTag);

    ChildIterator<BioSample> begin() { return {this, 0}; }
    ChildIterator<BioSample> end() { return {this, ChildCount()}; }
    ChildIterator<const BioSample> begin() const { return {this, 0}; }
    ChildIterator<const BioSample> end() const { return {this, ChildCount()}; }
    ChildIterator<const BioSample> cbegin() const { return begin(); }
    ChildIterator<const BioSample> cend() const { return end(); }
    // Bounds-checked; std::bad_cast for a child of another class.
    BioSample& operator[](std::size_t index) { return Child<BioSample>(index); }
    const BioSample& operator[](std::size_t index) const { return Child<BioSample>(index); }

    // Appends a copy (sharing the sample's DNABarcodes); no de-duplication.
    void Add(const BioSample& item) { AddChild<BioSample>(item); }
    void Remove(const BioSample& item) { RemoveChild(item); }
};

}  // namespace BAM
}  // namespace Veltra
