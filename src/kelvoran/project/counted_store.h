#pragma once
// A store that counts its changes, for a reader that keeps a copy of it and must tell whether it
// changed since without comparing the two (the budget's undo snapshots share every store whose count
// has not moved). Every write goes through edit() or an assignment, and each takes a count that no
// store of the program had before, so two stores with the same count hold the same values: a copy
// keeps its source's count, and an empty store never written has count 0. There is no other way to
// write: a store changed behind the count would be shared where it should have been copied, and
// undo would bring back values that were never there.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace kelvoran {

// A count that no store has had before (never 0).
std::uint64_t next_store_generation();

namespace counted_store_detail {
// The key of a map; a list has none.
template <class Store, class = void> struct KeyOf
{
    struct None
    {
    };
    using type = None;
};
template <class Store> struct KeyOf<Store, std::void_t<typename Store::key_type>>
{
    using type = typename Store::key_type;
};
} // namespace counted_store_detail

template <class Store> class CountedStore
{
    using Key = typename counted_store_detail::KeyOf<Store>::type;

public:
    using value_type = typename Store::value_type;
    using const_iterator = typename Store::const_iterator;

    CountedStore() = default;

    // The store to change. Take it where the write is, and keep the reference no longer: a write
    // through it after a reader took the count is not counted.
    Store& edit()
    {
        generation_ = next_store_generation();
        return store_;
    }
    // A write that may change nothing: `change` writes to the store and tells whether it changed
    // anything, and the count moves only then (or when it throws, having written who knows what).
    template <class Change> bool edit_if(Change&& change)
    {
        bool changed = true;
        try {
            changed = change(store_);
        } catch (...) {
            generation_ = next_store_generation();
            throw;
        }
        if (changed)
            generation_ = next_store_generation();
        return changed;
    }
    CountedStore& operator=(Store values)
    {
        store_ = std::move(values);
        generation_ = next_store_generation();
        return *this;
    }
    // The values a reader kept at `generation` put back: the store is what it was then.
    void restore(Store values, std::uint64_t generation)
    {
        store_ = std::move(values);
        generation_ = generation;
    }
    std::uint64_t generation() const { return generation_; }

    const Store& get() const { return store_; }
    operator const Store&() const { return store_; }

    const_iterator begin() const { return store_.begin(); }
    const_iterator end() const { return store_.end(); }
    bool empty() const { return store_.empty(); }
    std::size_t size() const { return store_.size(); }
    const_iterator find(const Key& key) const { return store_.find(key); }
    std::size_t count(const Key& key) const { return store_.count(key); }
    bool contains(const Key& key) const { return store_.contains(key); }
    const auto& at(const Key& key) const { return store_.at(key); }
    const auto& operator[](std::size_t index) const
        requires requires(const Store& s, std::size_t i) { s[i]; }
    {
        return store_[index];
    }
    const auto& front() const { return store_.front(); }
    const auto& back() const { return store_.back(); }

    friend bool operator==(const CountedStore& a, const CountedStore& b) { return a.store_ == b.store_; }
    friend bool operator==(const CountedStore& a, const Store& b) { return a.store_ == b; }

private:
    Store store_;
    std::uint64_t generation_ = 0;
};

} // namespace kelvoran
