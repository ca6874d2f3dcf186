/*
 * Constructors and accessors for the sample-info elements: single barcodes, barcode lists,
 * biosamples and biosample lists. Each type has a plain constructor that fixes its own element
 * label, and an XmlReaderTag constructor that passes an empty label and marks it verbatim. A
 * barcode built without a unique id takes one from internal::GenerateUuid. BioSample reads its
 * barcode list through ChildOrSharedDefault when const and through ChildOrNew otherwise, and its
 * setter assigns into what the non-const form returns.
 */
#include <dorvan/dataset/BioSamples.h>

#include <dorvan/dataset/EntityTypes.h>

namespace Veltra {
namespace BAM {

// Delegates so that name and id are stored by a single constructor body.
DNABarcode::DNABarcode(std::string name) : DNABarcode{std::move(name), internal::GenerateUuid()} {}

DNABarcode::DNABarcode(std::string name, std::string uniqueId)
    : DataSetElement{"DNABarcode", BAM::XsdType::SAMPLE_INFO} {
    Name(std::move(name));
    UniqueId(std::move(uniqueId));
}

DNABarcode::DNABarcode(std::string name, XmlReaderTag tag)
    : DNABarcode{std::move(name), internal::GenerateUuid(), tag} {}

// The empty label goes to the reader constructor of DataSetElement, which marks it verbatim.
DNABarcode::DNABarcode(std::string name, std::string uniqueId, XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::SAMPLE_INFO, tag} {
    Name(std::move(name));
    UniqueId(std::move(uniqueId));
}

DNABarcodes::DNABarcodes() : DataSetList{"DNABarcodes", BAM::XsdType::SAMPLE_INFO} {}

DNABarcodes::DNABarcodes(XmlReaderTag tag) : DataSetList{"", BAM::XsdType::SAMPLE_INFO, tag} {}

// Unlike DNABarcode, a BioSample gets no UniqueId from either constructor.
BioSample::BioSample(std::string name) : DataSetElement{"BioSample", BAM::XsdType::SAMPLE_INFO} {
    Name(std::move(name));
}

BioSample::BioSample(std::string name, XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::SAMPLE_INFO, tag} {
    Name(std::move(name));
}

const BAM::DNABarcodes& BioSample::DNABarcodes() const {
    return ChildOrSharedDefault<BAM::DNABarcodes>("DNABarcodes");
}

BAM::DNABarcodes& BioSample::DNABarcodes() {
    return ChildOrNew<BAM::DNABarcodes>("DNABarcodes");
}

// Assigns through the non-const accessor, so the child is obtained through ChildOrNew before it is
// overwritten.
BioSample& BioSample::DNABarcodes(const BAM::DNABarcodes& value) {
    DNABarcodes() = value;
    return *this;
}

BioSamples::BioSamples() : DataSetList{"BioSamples", BAM::XsdType::SAMPLE_INFO} {}

BioSamples::BioSamples(XmlReaderTag tag) : DataSetList{"", BAM::XsdType::SAMPLE_INFO, tag} {}

}  // namespace BAM
}  // namespace Veltra
