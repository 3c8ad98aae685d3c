#pragma once

#include <functional>
#include <optional>
#include <unordered_map>

namespace quillmere {

// Remembers what a loader gave for each key, absences included, for the life of the cache.
// Used from the main thread only.
template <typename Key, typename Value, typename Hash = std::hash<Key>> class MemoCache final {
public:
    std::optional<Value> value(const Key& key,
                               const std::function<std::optional<Value>(const Key&)>& load) {
        if (auto it = stored_.find(key); it != stored_.end()) {
            return it->second;
        }
        auto loaded = load(key);
        stored_.emplace(key, loaded);
        return loaded;
    }

private:
    std::unordered_map<Key, std::optional<Value>, Hash> stored_;
};

} // namespace quillmere
