// The element tree of dataset documents. Every node is a DataSetElement (or an element class
// derived from it): a namespace kind, a label, a text, attributes ordered by name and children
// held by shared pointers. Copies share children: copying an element copies its label, text and
// attributes and one pointer per child, so a change made to a child is seen by every holder.
//
// Element classes build their accessors from the child operations here, in triples: a read-only
// getter that never changes the tree, a changeable getter that appends what is missing and a
// setter that copy-assigns into the child and returns the owner.
//
// Threads: nothing here locks. One tree, and trees that share children, are changed by one
// thread at a time. The shared empty string and the shared default instances are built on first
// use under the thread-safe initialisation of function-local statics and are never changed.
#pragma once

#include <dorvan/xml/NamespaceRegistry.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Veltra {
namespace BAM {

// Selects the constructors the XML reader uses: they generate no identity values and mark the
// label as taken verbatim from a document.
struct XmlReaderTag {};

// An element's name as written: an optional prefix, the first colon and the local name. The
// split is kept as offsets, so copies stay valid. A leading colon belongs to the local name.
class ElementLabel {
  public:
    ElementLabel() = default;
    explicit ElementLabel(std::string text, bool verbatim = false);

    const std::string& Text() const { return text_; }
    std::string_view Prefix() const { return std::string_view{text_}.substr(0, prefixLength_); }
    std::string_view LocalName() const {
        return std::string_view{text_}.substr(localStart_, localLength_);
    }
    bool IsVerbatim() const { return verbatim_; }

  private:
    std::string text_;
    std::size_t prefixLength_ = 0;
    std::size_t localStart_ = 0;
    std::size_t localLength_ = 0;
    bool verbatim_ = false;
};

namespace internal {

// The one empty string that read-only getters return for what is missing.
const std::string& SharedNullString();

// A new instance of an element class as its changeable accessors append it (specialised where a
// class's default carries children, see DataSetMetadata).
template <typename T>
T MakeDefault() {
    return T{};
}

// The one read-only default instance of T that read-only accessors return for a missing child.
// Nothing writes into it: changeable accessors append a fresh MakeDefault<T>() instead of a copy,
// so that no new child shares an object with it.
template <typename T>
const T& SharedDefault() {
    static const T instance{MakeDefault<T>()};
    return instance;
}

class DataSetElement {
  public:
    using AttributeMap = std::map<std::string, std::string, std::less<>>;
    using ChildList = std::vector<std::shared_ptr<DataSetElement>>;

    DataSetElement(std::string label, BAM::XsdType xsdType);
    DataSetElement(std::string label, BAM::XsdType xsdType, XmlReaderTag);

    // Copies share the source's children. Assignment keeps the target's class and is safe when
    // the source lives in the target's own subtree.
    DataSetElement(const DataSetElement&) = default;
    DataSetElement& operator=(const DataSetElement& other);
    virtual ~DataSetElement();

    // Label
    const std::string& Label() const { return label_.Text(); }
    std::string_view Prefix() const { return label_.Prefix(); }
    std::string_view LocalName() const { return label_.LocalName(); }
    bool IsVerbatim() const { return label_.IsVerbatim(); }
    void Label(ElementLabel label) { label_ = std::move(label); }
    BAM::XsdType XsdType() const { return xsdType_; }

    // Text
    const std::string& Text() const { return text_; }
    std::string& Text() { return text_; }
    void Text(std::string text) { text_ = std::move(text); }

    // Attributes: the read-only getter gives the shared empty string for a missing name and adds
    // nothing; the changeable getter inserts an empty value first.
    const std::string& Attribute(std::string_view name) const;
    std::string& Attribute(std::string_view name);
    DataSetElement& Attribute(std::string_view name, std::string value);
    const AttributeMap& Attributes() const { return attributes_; }
    AttributeMap& Attributes() { return attributes_; }

    // Children
    const ChildList& Children() const { return children_; }
    ChildList& Children() { return children_; }
    std::size_t ChildCount() const { return children_.size(); }

    // Position of the first child whose local name or full label equals 'name'; -1 when none.
    int32_t IndexOf(std::string_view name) const;
    bool HasChild(std::string_view name) const { return IndexOf(name) != -1; }

    // The child at 'index' as a T. Throws std::out_of_range past the end, std::runtime_error for
    // an empty slot and std::bad_cast for a child whose class is neither T nor derived from T.
    template <typename T = DataSetElement>
    const T& Child(std::size_t index) const {
        return dynamic_cast<const T&>(*CheckedChild(index));
    }
    template <typename T = DataSetElement>
    T& Child(std::size_t index) {
        return dynamic_cast<T&>(*CheckedChild(index));
    }

    // Read-only: the child found by IndexOf; std::out_of_range when there is none.
    template <typename T = DataSetElement>
    const T& Child(std::string_view label) const {
        return Child<T>(static_cast<std::size_t>(IndexOf(label)));
    }
    // Get-or-create: a missing child is appended first (a generic element with that label and
    // kind NONE, or a new T).
    template <typename T = DataSetElement>
    T& Child(std::string_view label) {
        const int32_t index = IndexOf(label);
        if (index != -1)
            return Child<T>(static_cast<std::size_t>(index));
        if constexpr (std::is_same_v<T, DataSetElement>) {
            AddChild(DataSetElement{std::string{label}, BAM::XsdType::NONE});
        } else {
            AddChild<T>(MakeDefault<T>());
        }
        return Child<T>(children_.size() - 1);
    }

    // Text of the first child matching 'label': read-only (shared empty string when none, adds
    // nothing), changeable (appends a kind-NONE child first) and setter (likewise).
    const std::string& ChildText(std::string_view label) const;
    std::string& ChildText(std::string_view label);
    void ChildText(std::string_view label, std::string text);

    // Appends a new shared child of class T made from 'element' (its element part copied, so the
    // new child shares the argument's children; members a class adds are moved).
    template <typename T = DataSetElement>
    void AddChild(T element) {
        children_.push_back(std::make_shared<T>(std::move(element)));
    }

    // Same class, kind, label text, text, attributes, and the very same child objects.
    bool operator==(const DataSetElement& other) const;

    // Removes every child equal to 'element', which may itself be one of the children.
    void RemoveChild(const DataSetElement& element);

  protected:
    // The typed accessor pattern. Read-only, shared-default variant: the child as a T, or the
    // shared default when it is missing, its slot is empty or it is of another class.
    template <typename T>
    const T& ChildOrSharedDefault(std::string_view label) const {
        const int32_t index = IndexOf(label);
        if (index == -1)
            return SharedDefault<T>();
        try {
            return Child<T>(static_cast<std::size_t>(index));
        } catch (const std::exception&) {
            return SharedDefault<T>();
        }
    }
    // Changeable (both variants): appends a new T when missing; throws std::bad_cast for a child
    // of another class found under the label.
    template <typename T>
    T& ChildOrNew(std::string_view label) {
        return Child<T>(label);
    }

  private:
    const std::shared_ptr<DataSetElement>& CheckedChild(std::size_t index) const;

    BAM::XsdType xsdType_;
    ElementLabel label_;
    std::string text_;
    AttributeMap attributes_;
    ChildList children_;
};

}  // namespace internal

// Iterates the children of a list element viewed as T (const T for a read-only list).
template <typename T>
class ChildIterator {
    using Parent = std::conditional_t<std::is_const_v<T>, const internal::DataSetElement,
                                      internal::DataSetElement>;

  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::remove_const_t<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = T*;
    using reference = T&;

    ChildIterator() = default;
    ChildIterator(Parent* parent, std::size_t index) : parent_{parent}, index_{index} {}

    reference operator*() const { return parent_->template Child<value_type>(index_); }
    pointer operator->() const { return &**this; }
    ChildIterator& operator++() {
        ++index_;
        return *this;
    }
    ChildIterator operator++(int) {
        ChildIterator before = *this;
        ++index_;
        return before;
    }
    bool operator==(const ChildIterator& other) const = default;

  private:
    Parent* parent_ = nullptr;
    std::size_t index_ = 0;
};

namespace internal {

// The base of the list elements (ExternalResources, Filters, BioSamples, ...): their children
// viewed as Item, in order. Each list adds its own ways to add and remove items.
template <typename Item>
class DataSetList : public DataSetElement {
  public:
    using DataSetElement::DataSetElement;

    ChildIterator<Item> begin() { return {this, 0}; }
    ChildIterator<Item> end() { return {this, ChildCount()}; }
    ChildIterator<const Item> begin() const { return {this, 0}; }
    ChildIterator<const Item> end() const { return {this, ChildCount()}; }
    ChildIterator<const Item> cbegin() const { return begin(); }
    ChildIterator<const Item> cend() const { return end(); }
    // Bounds-checked; std::bad_cast for a child of another class.
    Item& operator[](std::size_t index) { return Child<Item>(index); }
    const Item& operator[](std::size_t index) const { return Child<Item>(index); }
};

}  // namespace internal

}  // namespace BAM
}  // namespace Veltra
