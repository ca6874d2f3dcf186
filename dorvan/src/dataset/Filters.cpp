/*
 * Defines the filter conditions of a dataset. A Property holds a name, a value and an operator,
 * Properties lists them, a Filter holds one Properties child made on demand, and Filters lists
 * filters and can append another list. Unlike the other reader-tag constructors here, Filter's
 * keeps its "Filter" label.
 */
#include <dorvan/dataset/Filters.h>

#include <vector>

namespace Veltra {
namespace BAM {

Property::Property(std::string name, std::string value, std::string op)
    : DataSetElement{"Property", BAM::XsdType::BASE_DATA_MODEL} {
    Name(std::move(name));
    Value(std::move(value));
    Operator(std::move(op));
}

Property::Property(std::string name, std::string value, std::string op, XmlReaderTag tag)
    : DataSetElement{"", BAM::XsdType::BASE_DATA_MODEL, tag} {
    Name(std::move(name));
    Value(std::move(value));
    Operator(std::move(op));
}

Properties::Properties() : DataSetList{"Properties", BAM::XsdType::BASE_DATA_MODEL} {}

Properties::Properties(XmlReaderTag tag) : DataSetList{"", BAM::XsdType::BASE_DATA_MODEL, tag} {}

// Filters and Filter use the DATASETS schema type, while Property and Properties use
// BASE_DATA_MODEL.
Filter::Filter() : DataSetElement{"Filter", BAM::XsdType::DATASETS} {}

Filter::Filter(XmlReaderTag tag) : DataSetElement{"Filter", BAM::XsdType::DATASETS, tag} {}

const BAM::Properties& Filter::Properties() const {
    return ChildOrSharedDefault<BAM::Properties>("Properties");
}

BAM::Properties& Filter::Properties() {
    return ChildOrNew<BAM::Properties>("Properties");
}

Filter& Filter::Properties(const BAM::Properties& value) {
    Properties() = value;
    return *this;
}

Filters::Filters() : DataSetList{"Filters", BAM::XsdType::DATASETS} {}

Filters::Filters(XmlReaderTag tag) : DataSetList{"", BAM::XsdType::DATASETS, tag} {}

// Appends a copy of every filter in other without any duplicate check, so equal filters are kept
// twice; merging a two-filter list into itself leaves four.
Filters& Filters::operator+=(const Filters& other) {
    // Copies first: merging a list into itself doubles it once.
    std::vector<Filter> copies;
    // One slot per child of other, so the copy loop does not reallocate.
    copies.reserve(other.ChildCount());
    for (const Filter& filter : other)
        copies.push_back(filter);
    for (auto& filter : copies)
        AddChild<Filter>(std::move(filter));
    return *this;
}

}  // namespace BAM
}  // namespace Veltra
