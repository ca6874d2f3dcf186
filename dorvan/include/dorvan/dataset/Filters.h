// Record filters of a dataset document: Filters holds Filter elements (alternatives), each with
// a Properties list of Property conditions (all required), each a Name, an Operator and a Value.
// The texts are kept as given; their meaning is for the consumers.
#pragma once

#include <dorvan/dataset/DataSetElement.h>

#include <cstddef>
#include <string>
#include <utility>

namespace Veltra {
namespace BAM {

class Property : public internal::DataSetElement {
  public:
    // Sets Name, Value and Operator (attributes iterate Name, Operator, Value).
    Property(std::string name, std::string value, std::string op);
    Property(std::string name, std::string value, std::string op, XmlReaderTag);

    const std::string& Name() const { return Attribute("Name"); }
    std::string& Name() { return Attribute("Name"); }
    Property& Name(std::string value) {
        Attribute("Name", std::move(value));
        return *this;
    }
    const std::string& Operator() const { return Attribute("Operator"); }
    std::string& Operator() { return Attribute("Operator"); }
    Property& Operator(std::string value) {
        Attribute("Operator", std::move(value));
        return *this;
    }
    const std::string& Value() const { return Attribute("Value"); }
    std::string& Value() { return Attribute("Value"); }
    Property& Value(std::string value) {
        Attribute("Value", std::move(value));
        return *this;
    }
};

class Properties : public internal::DataSetList<Property> {
  public:
    Properties();
    explicit Properties(XmlReaderTag);

    // Appends a copy; no de-duplication.
    void Add(const Property& item) { AddChild<Property>(item); }
    void Remove(const Property& item) { RemoveChild(item); }
};

class Filter : public internal::DataSetElement {
  public:
    Filter();
    explicit Filter(XmlReaderTag);

    // Shared-default variant: the read-only form never adds a child.
    const BAM::Properties& Properties() const;
    BAM::Properties& Properties();
    Filter& Properties(const BAM::Properties& value);
};

class Filters : public internal::DataSetList<Filter> {
  public:
    Filters();
    explicit Filters(XmlReaderTag);

    // Appends a copy (sharing the filter's Properties); no de-duplication.
    void Add(const Filter& item) { AddChild<Filter>(item); }
    void Remove(const Filter& item) { RemoveChild(item); }
    // Appends a copy of each of other's filters, as other was before the call.
    Filters& operator+=(const Filters& other);
};

}  // namespace BAM
}  // namespace Veltra
