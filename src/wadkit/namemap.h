// A map from an entry name packed in 64 bits (see NameKey) to a small
// value, in one flat table: the lookups the output list and the map-data
// index make once per line stay in cache on lists of any length. Linear
// probing; key 0 (the empty name) is kept aside.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// An entry name in one number, as the same-name test compares names: at
// most `max` bytes (and 8), ending at the first zero, letters in upper case.
constexpr std::uint64_t NameKey(const char *name, std::size_t max = 8)
{
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8 && i < max && name[i]; ++i) {
        char c = name[i];
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        key |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * i);
    }
    return key;
}

// The length of the name a key packs: a key holds no zero byte before its end.
constexpr int NameKeyLength(std::uint64_t key) { return (std::bit_width(key) + 7) / 8; }

template <class Value> class NameMap {
public:
    Value *Find(std::uint64_t key)
    {
        if (key == 0)
            return hasEmpty_ ? &empty_ : nullptr;
        if (slots_.empty())
            return nullptr;
        for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
            if (slots_[i].key == key)
                return &slots_[i].value;
            if (slots_[i].key == 0)
                return nullptr;
        }
    }
    const Value *Find(std::uint64_t key) const { return const_cast<NameMap *>(this)->Find(key); }

    // The value for key, added as `fresh` if absent; second says whether it was.
    std::pair<Value *, bool> Insert(std::uint64_t key, const Value &fresh)
    {
        if (key == 0) {
            bool added = !hasEmpty_;
            if (added)
                empty_ = fresh;
            hasEmpty_ = true;
            return {&empty_, added};
        }
        if ((count_ + 1) * 2 > slots_.size())
            Grow();
        std::size_t i = Home(key);
        for (; slots_[i].key != 0; i = (i + 1) & mask_)
            if (slots_[i].key == key)
                return {&slots_[i].value, false};
        slots_[i] = Slot{key, fresh};
        ++count_;
        return {&slots_[i].value, true};
    }

    void Erase(std::uint64_t key)
    {
        if (key == 0) {
            hasEmpty_ = false;
            return;
        }
        if (slots_.empty())
            return;
        std::size_t i = Home(key);
        while (slots_[i].key != key) {
            if (slots_[i].key == 0)
                return;
            i = (i + 1) & mask_;
        }
        // Backward shift: later keys of the run move up into the hole.
        for (std::size_t j = (i + 1) & mask_; slots_[j].key != 0; j = (j + 1) & mask_) {
            std::size_t home = Home(slots_[j].key);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].key = 0;
        --count_;
    }

    // Room for `more` further keys, so that inserting them cannot fail;
    // the table takes its new size in one step.
    void Reserve(std::size_t more)
    {
        std::size_t size = slots_.empty() ? 64 : slots_.size();
        while ((count_ + more) * 2 > size)
            size *= 2;
        if (size != slots_.size())
            Rehash(size);
    }

    std::size_t Size() const { return count_ + (hasEmpty_ ? 1 : 0); }

    void Clear()
    {
        std::vector<Slot>().swap(slots_);
        count_ = 0;
        mask_ = 0;
        hasEmpty_ = false;
    }

    template <class F> void ForEach(F f) const
    {
        if (hasEmpty_)
            f(std::uint64_t{0}, empty_);
        for (const Slot &s : slots_)
            if (s.key != 0)
                f(s.key, s.value);
    }

private:
    struct Slot {
        std::uint64_t key;
        Value value;
    };
    // Names differ mostly in their last bytes, the high ones of the key:
    // every bit is mixed into the slot.
    std::size_t Home(std::uint64_t key) const
    {
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDull;
        key ^= key >> 33;
        key *= 0xC4CEB9FE1A85EC53ull;
        key ^= key >> 33;
        return static_cast<std::size_t>(key) & mask_;
    }
    void Grow() { Rehash(slots_.empty() ? 64 : slots_.size() * 2); }
    // The new table is made before the old one is given up: a table that
    // cannot grow keeps every key it had.
    void Rehash(std::size_t size)
    {
        std::vector<Slot> old(size, Slot{0, Value{}});
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        count_ = 0;
        for (const Slot &s : old)
            if (s.key != 0)
                Insert(s.key, s.value);
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t mask_ = 0;
    bool hasEmpty_ = false;
    Value empty_{};
};
